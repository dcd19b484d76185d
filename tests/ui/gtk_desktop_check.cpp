// What the station window asks of the desktop, for real (run_desktop_test.sh sets the desktop
// up): its PASS and FAIL cues as event sounds, found by libcanberra in the freedesktop sound
// theme, decoded and played on ALSA's null device, PASS and FAIL sounding different; and its log's
// folder handed to the desktop's default handler of folders, which writes down what it was given.
//   gtk_desktop_check FOLDER
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "platform/ui/gtk/gtk_desktop.h"

using namespace vantor::platform::ui;

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv) || argc != 2) {
    std::puts(argc == 2 ? "no display" : "usage: gtk_desktop_check FOLDER");
    return argc == 2 ? 77 : 2;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(window);
  int failures = 0;
  for (Cue cue : {Cue::kSuccess, Cue::kFailure}) {
    const std::string why = gtk::PlayEventSound(window, cue);
    const std::string id(gtk::EventSoundId(cue));
    std::printf("%s sound %s\n", why.empty() ? "ok  " : "FAIL",
                why.empty() ? id.c_str() : why.c_str());
    failures += why.empty() ? 0 : 1;
  }
  if (gtk::EventSoundId(Cue::kSuccess) == gtk::EventSoundId(Cue::kFailure)) {
    std::puts("FAIL PASS and FAIL play the same sound");
    ++failures;
  }
  const std::string why = gtk::ShowFolder(GTK_WINDOW(window), argv[1]);
  std::printf("%s folder %s\n", why.empty() ? "ok  " : "FAIL", why.empty() ? argv[1] : why.c_str());
  failures += why.empty() ? 0 : 1;
  // The handler may be started from the main loop, as it is in the window: serve it a while.
  const gint64 until = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
  while (g_get_monotonic_time() < until) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(10'000);
  }
  gtk_widget_destroy(window);
  return failures == 0 ? 0 : 1;
}
