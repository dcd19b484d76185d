// Finding and opening the controller among all HID interfaces present.
#pragma once

#include "device/identity.h"
#include "engine/downloader.h"
#include "platform/hid/hid.h"

namespace vantor::device {

// Attempts at finding the controller when a job opens it, and the pause before each.
inline constexpr int OPEN_ATTEMPTS = 21;
inline constexpr std::uint32_t OPEN_ATTEMPT_PAUSE_MS = 5;

// Opens in `device` the first interface, in enumeration order, of `identity`.
// True: the interface is open and the record describes it. False: none is open.
bool FindHidDevice(HidDevice& device, Identity identity);

// Opens the controller for a job of `downloader`: up to OPEN_ATTEMPTS attempts, each
// OPEN_ATTEMPT_PAUSE_MS after the last (on the job's clock), upgrade identity first. Sets the
// job's active interface on success; closes whatever the downloader held before. Runs on the
// job's clock and into its diagnostics. Fails as cant-open, or cancelled.
StepStatus Open(CDownloader& downloader);

}  // namespace vantor::device
