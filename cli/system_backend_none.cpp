/*
 * Supplies no HID backend: returns null and writes the reason through `why`, which must be
 * non-null.
 */
#include "cli/system_backend.h"

namespace vantor::cli {

std::unique_ptr<platform::hid::Backend> MakeSystemBackend(std::string* why) {
  *why = "this build has no backend for real HID devices on this system";
  return nullptr;
}

std::string AccessHint() { return {}; }

}  // namespace vantor::cli
