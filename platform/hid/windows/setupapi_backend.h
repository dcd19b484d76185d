// The HID operations on Windows: SetupAPI lists the interfaces, hid.dll describes them, file
// handles carry the reports, and a window of the watch hears of arrivals and removals. All calls
// are the wide-character (W) ones; our UTF-8 strings are converted at this boundary.
//
// Interface paths. Listing returns the system's own device interface paths
// (\\?\hid#vid_1d79&pid_05c5#...#{4d1e55b2-...}), and notifications carry the path the system
// puts in the notification. Both name the same interface but may differ in case (Wine, for one,
// lists in lower case and notifies in upper case), so compare paths without regard to case, as the
// dialog's path test does. Open takes any such path; it refuses a path that is not in the device
// namespace (\\?\...), is not valid UTF-8 or holds a NUL, so a path can never name a plain file
// or be cut short on the way into the system.
//
// Opening. CreateFileW with read and write access, sharing read, write and delete (other programs
// may hold the interface too), for overlapped I/O. The capabilities (HidD_GetPreparsedData, then
// HidP_GetCaps) are read once at open; the preparsed data is freed at once. Attributes are asked
// for on every GetAttributes (HidD_GetAttributes). An interface that opens but is not a HID
// interface has no capabilities: GetCaps fails, so it matches nothing.
//
// Reports. Write and Read pass the caller's buffer as is: byte 0 is the report id (0 for
// unnumbered reports). The system checks the length: a write must be exactly the output report
// length of the capabilities, a read buffer at least the input report length (a longer one gets
// one report and is zero-filled after it). When the system refuses a transfer of another length,
// the debug line names both lengths.
//
// Blocking and cancelling. Each transfer is an overlapped ReadFile or WriteFile that the calling
// thread waits for together with the handle's cancel event. Cancel() sets that event (it stays
// set), so a transfer blocked on another thread stops waiting at once, cancels its own request
// with CancelIoEx and waits for the request to finish before its buffer goes away; every later
// call fails at once. A failure that means the device is gone (not connected, no such device)
// makes every later call fail at once too.
//
// Notifications. The watch runs a thread of its own with a message-only window registered with
// RegisterDeviceNotificationW for the HID interface class. DBT_DEVICEARRIVAL and
// DBT_DEVICEREMOVECOMPLETE of a device interface become Change::kArrival and Change::kRemoval with
// dbcc_name as the path; every other event is ignored. The callback runs on the watch's thread.
// Destroying the watch stops its thread; once the destructor returns no callback runs any more.
// Destroyed from its own callback, the watch lets the thread end by itself when the callback
// returns.
//
// Ports. PortOf finds the device node of the interface among those present, walks up
// to its parent USB device with CM_Get_Parent (past the node of one interface of a composite
// device, USB\VID_...&MI_nn\...) and takes that device's first location path
// (PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)), or failing that its location information
// (Port_#0003.Hub_#0002). Where the system tells no place (Wine's HID bus, for one, gives its
// devices neither), the interface's own path stands for its port, in lower case: the arrival
// notice and the listing spell one path in different cases, and both must give one port.
//
// Diagnostics. Every failure of a system call goes to the debug output as the call, the path it
// concerned and the system's message text with its error number, e.g.
// "CreateFileW \\?\hid#...: The system cannot find the file specified. (error 2)".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/hid/hid.h"

namespace vantor::platform::hid::windows {

class SetupApiBackend final : public Backend {
 public:
  SetupApiBackend() = default;
  ~SetupApiBackend() override = default;

  std::optional<std::vector<std::string>> ListInterfaces() override;
  // A failed Open's reason names the call, the path and the system's message text.
  std::unique_ptr<Handle> Open(const std::string& path, OpenFailure* why = nullptr) override;
  std::unique_ptr<Watch> WatchChanges(ChangeCallback callback, std::string* why = nullptr) override;
  std::string PortOf(const std::string& path) override;
};

// A device node above an HID interface, as PortOf sees it.
struct DeviceNodeInfo {
  std::string instance_id;    // USB\VID_1D79&PID_05C5\5&2a3b...&0&3
  std::string location_path;  // the first of its location paths; empty when it has none
  std::string location_info;  // its location information; empty when it has none
};

// The port from the device nodes above an interface, nearest first: the first one that is not
// a single interface of a composite USB device tells the place by its location path, or failing
// that its location information. Empty when it tells none.
std::string PortFromAncestors(const std::vector<DeviceNodeInfo>& ancestors);

// The port of an interface whose place the system does not tell: its path in one spelling
// (ASCII letters in lower case), whichever case it was given in.
std::string PathAsPort(std::string_view path);

// What a WM_DEVICECHANGE message with these parameters means for the watch: the change and the
// interface path, or nothing for every other event. `data` is the message's event data
// (a DEV_BROADCAST_HDR, or null).
std::optional<std::pair<Change, std::string>> TranslateDeviceChange(std::uintptr_t event,
                                                                    const void* data);

// The class name of the watch's message-only window (tests find the window by it).
inline constexpr wchar_t kWatchWindowClass[] = L"VantorHidWatch";

}  // namespace vantor::platform::hid::windows
