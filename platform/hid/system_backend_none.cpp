/*
 * A backend maker that yields only null and a reason; `why` must not be null.
 */
#include "platform/hid/system_backend.h"

namespace vantor::platform::hid {

std::unique_ptr<Backend> MakeSystemBackend(std::string* why) {
  *why = "this build has no backend for real HID devices on this system";
  return nullptr;
}

std::string AccessHint() {
  return {};
}

}  // namespace vantor::platform::hid
