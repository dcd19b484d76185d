// vantor-upgrade: the dialog tool for real controllers.
#include <cstdio>

#include "platform/hid/system_backend.h"
#include "platform/ui/system_ui.h"
#include "ui/vantor_dlg.h"

int main(int argc, char** argv) {
  vantor::platform::ui::SystemUi system = vantor::platform::ui::MakeSystemUi(argc, argv);
  if (!system.backend) {
    std::fprintf(stderr, "vantor-upgrade: %s\n", system.why.c_str());
    return 1;
  }
  std::string why;
  std::unique_ptr<vantor::platform::hid::Backend> hid =
      vantor::platform::hid::MakeSystemBackend(&why);
  if (!hid) {
    std::fprintf(stderr, "vantor-upgrade: %s\n", why.c_str());
    return 1;
  }
  vantor::ui::CVANTORApp theApp(*system.backend, *hid);
  theApp.InitInstance();
  return 0;
}
