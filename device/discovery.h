// Which HID interfaces are the controller.
#pragma once

#include <cstdint>
#include <string>

#include "platform/hid/hid.h"

namespace vantor {

// The identity rule: vendor and product id, and then the report format of that identity (an
// output report length of 32 for the mode-switch vendor; the Consumer Control usage and an input
// report length of 65 for any other vendor).
bool MatchesIdentity(const platform::hid::Attributes& a, const platform::hid::Caps& c,
                     std::uint16_t vendorId, std::uint16_t productId);

// Why an interface is neither identity, naming the first field (by its name in a recording) that
// differs from the identity whose vendor id it carries; empty when it matches one of them.
std::string IdentityMismatch(const platform::hid::Attributes& a, const platform::hid::Caps& c);

}  // namespace vantor
