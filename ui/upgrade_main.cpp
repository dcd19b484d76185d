// vantor-upgrade: the dialog tool for real controllers.
#include <cstdio>

#include "platform/hid/system_backend.h"
#include "platform/ui/system_ui.h"
#include "ui/app_resources.h"
#include "ui/vantor_dlg.h"

int main(int argc, char** argv) {
  const std::jthread artwork = vantor::ui::DrawFirstFrameAhead();
  vantor::platform::ui::SystemUi system =
      vantor::platform::ui::MakeSystemUi(argc, argv, VANTOR_APP_ID);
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
  if (theApp.DialogResult() == -1) {
    vantor::platform::ui::ShowFatalError(
        "vantor-upgrade", "the window could not be opened (the debug output says why)");
    return 1;
  }
  return 0;
}
