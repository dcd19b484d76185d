/*
 * Supplies the Linux implementation of the system HID backend: a factory that builds the hidraw
 * backend, and a fixed, multi-line hint on granting device access.
 */
#include "platform/hid/linux/hidraw_backend.h"
#include "platform/hid/system_backend.h"

namespace vantor::platform::hid {

// Leaves the string untouched, so callers get no reason text from it.
std::unique_ptr<Backend> MakeSystemBackend(std::string* /*why*/) {
  return std::make_unique<hidraw::HidrawBackend>();
}

std::string AccessHint() {
  return "Some HID devices refused access. If the controller is one of them, give your user\n"
         "access with the udev rule that comes with this tool, then reconnect the controller:\n"
         "    sudo cp 70-vantor.rules /etc/udev/rules.d/   (installed with the tool in\n"
         "        <prefix>/lib/udev/rules.d; not needed when installed to /usr)\n"
         "    sudo udevadm control --reload-rules && sudo udevadm trigger";
}

}  // namespace vantor::platform::hid
