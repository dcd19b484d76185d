// The station's cues as the desktop's event sounds, for real: under a virtual X server with ALSA's
// null device as the sound card (run_sounds_test.sh), libcanberra finds each cue's sound in the
// freedesktop sound theme, decodes it and plays it; PASS and FAIL sound different.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "platform/ui/gtk/gtk_sounds.h"

using namespace vantor::platform::ui;

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::puts("no display");
    return 77;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(window);
  int failures = 0;
  for (Cue cue : {Cue::kSuccess, Cue::kFailure}) {
    const std::string why = gtk::PlayEventSound(window, cue);
    const std::string id(gtk::EventSoundId(cue));
    std::printf("%s %s\n", why.empty() ? "ok  " : "FAIL", why.empty() ? id.c_str() : why.c_str());
    failures += why.empty() ? 0 : 1;
  }
  if (gtk::EventSoundId(Cue::kSuccess) == gtk::EventSoundId(Cue::kFailure)) {
    std::puts("FAIL PASS and FAIL play the same sound");
    ++failures;
  }
  gtk_widget_destroy(window);
  return failures == 0 ? 0 : 1;
}
