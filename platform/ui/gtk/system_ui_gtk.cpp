#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <thread>

#include "platform/ui/gtk/gtk_backend.h"
#include "platform/ui/system_ui.h"

namespace vantor::platform::ui {

void ShowFatalError(std::string_view program, std::string_view text) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(program.size()), program.data(),
               static_cast<int>(text.size()), text.data());
}

SystemUi MakeSystemUi(int& argc, char**& argv, std::string_view app_id) {
  SystemUi ui;
  // GDK hands the program name to the compositor as the window's application id (Wayland) and
  // makes the window class of it (X11).
  if (!app_id.empty()) g_set_prgname(std::string(app_id).c_str());
  // The window draws with cairo only; without this GDK loads the OpenGL driver at start-up,
  // which costs tens of megabytes and a large part of the start-up time.
  g_setenv("GDK_GL", "disable", FALSE);
  // Fontconfig reads the system's font configuration and its caches on first use, about a tenth
  // of the start-up: on a thread of its own while GTK starts (fontconfig's set-up is thread-safe;
  // the font map of Pango, which is per thread, is made later on this one).
  const std::jthread fonts([] { FcConfigGetCurrent(); });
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
