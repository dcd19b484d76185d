#include "platform/hid/system_backend.h"
#include "platform/hid/windows/setupapi_backend.h"

namespace vantor::platform::hid {

std::unique_ptr<Backend> MakeSystemBackend(std::string* /*why*/) {
  return std::make_unique<windows::SetupApiBackend>();
}

// Windows itself refuses other programs read and write access to keyboards and mice; no setting
// of ours changes that, and the controller's interfaces are not refused.
std::string AccessHint() {
  return {};
}

}  // namespace vantor::platform::hid
