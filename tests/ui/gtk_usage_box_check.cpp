// A usage error of a station window program, on the real GTK window system under a virtual X
// server: the message box opens with the program's name as its title, the error and the usage,
// and once closed the program ends with the usage status, the error on standard error too.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/ui/system_ui.h"
#include "tests/ui/gtk_check_support.h"
#include "ui/station/station_app.h"

using namespace vantor;
using test::Expect;

namespace {

struct Seen {
  bool box = false;
  std::string text;
};

// The text of the message dialog's label.
std::string LabelText(GtkWidget* w) {
  if (GTK_IS_LABEL(w)) return gtk_label_get_text(GTK_LABEL(w));
  std::string text;
  if (GTK_IS_CONTAINER(w)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList* l = children; l; l = l->next) text += LabelText(GTK_WIDGET(l->data));
    g_list_free(children);
  }
  return text;
}

std::string Contents(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buf[512];
  while (const std::size_t n = std::fread(buf, 1, sizeof buf, file)) text.append(buf, n);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  platform::ui::SystemUi system = platform::ui::MakeSystemUi(argc, argv, "");
  if (!system.backend) {
    std::printf("%s\n", system.why.c_str());
    return 77;
  }
  // Runs in the box's own loop: once it is shown, read it and press OK, as the user would.
  Seen seen;
  g_idle_add(
      +[](gpointer p) -> gboolean {
        auto* state = static_cast<Seen*>(p);
        GtkWindow* box = test::Toplevel("vantor-station");
        if (!box || !GTK_IS_MESSAGE_DIALOG(box)) return G_SOURCE_CONTINUE;
        state->box = true;
        state->text = LabelText(GTK_WIDGET(box));
        gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
        return G_SOURCE_REMOVE;
      },
      &seen);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ui::StationArgs args;
  const std::optional<int> status = ui::ReadStationCommandLine(
      {"--count", "100", "--jobs", "129"}, false, out, err, system.backend.get(), &args);
  Expect(status == ui::kUsageStatus, "the program ends with the usage status");
  Expect(seen.box, "a message box titled vantor-station opened");
  Expect(seen.text.find("--jobs 129: a whole number from 1 to 128 expected") != std::string::npos,
         "the box says what is wrong: " + seen.text);
  Expect(seen.text.find("usage: vantor-station [--jobs N]") != std::string::npos,
         "the box shows the usage");
  Expect(test::Toplevel("vantor-station") == nullptr, "the box is gone once answered");
  Expect(Contents(err) ==
             "vantor-station: --jobs 129: a whole number from 1 to 128 expected (try --help)\n",
         "the error is on standard error too");
  Expect(Contents(out).empty(), "nothing on standard output");
  return test::Failures() == 0 ? 0 : 1;
}
