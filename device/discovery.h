// Which HID interfaces are the controller.
#pragma once

#include <cstdint>
#include <string>

#include "engine/downloader.h"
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

// Opens in `device` the first interface, in enumeration order, of the identity given by the ids.
// True: the interface is open and the record describes it. False: none is open.
bool FindHidDevice(HidDevice& device, std::uint16_t vendorId, std::uint16_t productId);

// Opens the controller for a job of `downloader`: up to 21 attempts, each 5 ms after the last
// (on the job's clock), upgrade identity first. Sets the job's nActivePid on success; closes
// whatever the downloader held before. Runs on the job's clock and into its diagnostics.
bool Open(CDownloader& downloader);

}  // namespace vantor
