// Arrival and removal of HID interfaces, as the main dialog hears of them: the controller's
// upgrade identity starts one job per attachment; its removal restores the start screen.
#pragma once

#include <string_view>

#include "device/job_dialog.h"
#include "platform/ui/dialog.h"

namespace vantor::device {

// The interface paths of vendor 0x1D79, product 0x05C5 contain this (compared upper-cased).
inline constexpr std::string_view UPGRADE_PATH_PATTERN = "\\\\?\\HID#VID_1D79&PID_05C5";

inline constexpr std::string_view TEXT_UPDATING = "Updating...Do not remove the controller!";

// Pause of the user-interface thread after a removal, before the start screen comes back.
inline constexpr unsigned REMOVAL_PAUSE_MS = 2000;

// True when the path names an interface of the upgrade identity (case is ignored).
bool IsUpgradePath(std::string_view path);

// The instructions of the start screen, lines 1, 2, 3.
std::string InstructionsText();

// The dialog's device-change handler. Always true.
bool OnDeviceChange(JobDialog& dialog, const platform::ui::DeviceEvent& event);

}  // namespace vantor::device
