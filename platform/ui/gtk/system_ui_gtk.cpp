#include <gtk/gtk.h>

#include <cstdio>

#include "platform/ui/gtk/gtk_backend.h"
#include "platform/ui/system_ui.h"

namespace vantor::platform::ui {

void ShowFatalError(std::string_view program, std::string_view text) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(program.size()), program.data(),
               static_cast<int>(text.size()), text.data());
}

SystemUi MakeSystemUi(int& argc, char**& argv) {
  SystemUi ui;
  // The window draws with cairo only; without this GDK loads the OpenGL driver at start-up,
  // which costs tens of megabytes and a large part of the start-up time.
  g_setenv("GDK_GL", "disable", FALSE);
  if (!gtk_init_check(&argc, &argv)) {
    ui.why = "no display";
    return ui;
  }
  auto backend = std::make_unique<gtk::GtkBackend>();
  ui.instrumentation = backend.get();
  ui.backend = std::move(backend);
  return ui;
}

}  // namespace vantor::platform::ui
