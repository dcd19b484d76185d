// vantor-upgrade: the dialog tool for real controllers.
#ifdef _WIN32
#include "platform/ui/win32/win32_backend.h"
#else
#include <gtk/gtk.h>

#include "platform/ui/gtk/gtk_backend.h"
#endif

#include <cstdio>

#include "engine/job_state.h"
#include "platform/hid/system_backend.h"
#include "ui/vantor_dlg.h"

int main(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
#else
  // The window draws with cairo only; without this GDK loads the OpenGL driver at start-up.
  g_setenv("GDK_GL", "disable", FALSE);
  gtk_init(&argc, &argv);
#endif
  std::string why;
  std::unique_ptr<vantor::platform::hid::Backend> hid =
      vantor::platform::hid::MakeSystemBackend(&why);
  if (!hid) {
    std::fprintf(stderr, "vantor-upgrade: %s\n", why.c_str());
    return 1;
  }
  vantor::ResetJobState();
#ifdef _WIN32
  vantor::platform::ui::win32::Win32Backend ui;
#else
  vantor::platform::ui::gtk::GtkBackend ui;
#endif
  vantor::ui::CVANTORApp theApp(ui, *hid);
  theApp.InitInstance();
  return 0;
}
