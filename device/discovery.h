// Which HID interfaces are the controller.
#pragma once

#include <cstdint>

#include "platform/hid/hid.h"

namespace vantor {

// The identity rule: vendor and product id, and then the report format of that identity (an
// output report length of 32 for the mode-switch vendor; the Consumer Control usage and an input
// report length of 65 for any other vendor).
bool MatchesIdentity(const platform::hid::Attributes& a, const platform::hid::Caps& c,
                     std::uint16_t vendorId, std::uint16_t productId);

}  // namespace vantor
