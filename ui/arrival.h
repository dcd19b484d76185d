// Arrival and removal of HID interfaces, as the main dialog hears of them: the controller's
// upgrade identity starts one job per attachment; its removal restores the start screen.
#pragma once

#include <string_view>

#include "device/identity.h"
#include "ui/job_dialog.h"
#include "platform/ui/dialog.h"

namespace vantor::ui {

inline constexpr std::string_view TEXT_UPDATING = "Updating...Do not remove the controller!";

// Pause of the user-interface thread after a removal, before the start screen comes back.
inline constexpr unsigned REMOVAL_PAUSE_MS = 2000;

// The instructions of the start screen, lines 1, 2, 3.
std::string InstructionsText();

// The dialog's device-change handler. Always true.
bool OnDeviceChange(JobDialog& dialog, const platform::ui::DeviceEvent& event);

}  // namespace vantor::ui
