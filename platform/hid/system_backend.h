// The HID backend of the operating system, where this build has one.
#pragma once

#include <memory>
#include <string>

#include "platform/hid/hid.h"

namespace vantor::platform::hid {

// The real HID bus; null with a reason when this build cannot reach real devices.
std::unique_ptr<Backend> MakeSystemBackend(std::string* why);

// A hint for the user when an interface refuses to open (for instance missing permissions).
std::string AccessHint();

}  // namespace vantor::platform::hid
