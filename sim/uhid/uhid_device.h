// A HID device made real for the kernel through /dev/uhid: the kernel's HID core binds a driver
// to it (hid-generic) and a hidraw node appears, exactly as for a USB device. The host side then
// talks to it through the ordinary hidraw backend.
//
// What uhid does with reports: an output report written to the hidraw node arrives here whole,
// byte 0 being the report id the host put there (0 for an unnumbered device); a USB device
// would not see that 0 on the wire, but the controller model wants the report as the host wrote
// it. Input reports go to the kernel as the device would send them: with the report id first on a
// numbered device, without any id byte on an unnumbered one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vantor::sim::uhid {

// One interface to create: identity, name and report descriptor.
struct DeviceDescription {
  std::string name;
  // Where the kernel says the device is plugged in (HID_PHYS), given to its interface as
  // "<phys>/input0" as a USB device's would be.
  std::string phys = "vantor-sim-uhid";
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::vector<std::uint8_t> descriptor;
  // Report id of the input reports this device sends, 0 for an unnumbered device.
  std::uint8_t input_report_id = 0;
  // Data bytes of an input report (without the id byte).
  std::size_t input_data_bytes = 0;
  // A device with a second collection beside the controller's: one input report of that other
  // collection (as the device sends it, id first), streamed ahead of every reply.
  std::vector<std::uint8_t> other_collection_report;
};

// What the kernel asked of the device.
struct Event {
  enum class Kind { kNone, kOutput, kOther };
  Kind kind = Kind::kNone;
  std::vector<std::uint8_t> report;  // kOutput: the report as the host wrote it
};

class UhidDevice {
 public:
  UhidDevice() = default;
  ~UhidDevice();
  UhidDevice(const UhidDevice&) = delete;
  UhidDevice& operator=(const UhidDevice&) = delete;

  // Opens /dev/uhid and creates the device. False (with a message on stderr) on failure.
  bool Create(const DeviceDescription& desc);
  // Removes the device from the kernel, as if unplugged. Safe to call twice.
  void Destroy();
  bool created() const { return fd_ >= 0; }

  // Waits up to timeout_ms for one event of the kernel. Requests to get or set a report are
  // answered with an error here (the controller has none); they come back as kOther.
  Event Poll(int timeout_ms);

  // Sends one input report given in the host's form (byte 0 = report id): the id byte is
  // replaced by the device's own id, or dropped on an unnumbered device; the data is cut or
  // zero-padded to the input report length.
  bool SendInput(std::span<const std::uint8_t> host_form);
  // Sends one input report exactly as given (the device's form).
  bool SendRaw(std::span<const std::uint8_t> device_form);

 private:
  bool WriteEvent(const void* ev, std::size_t size);
  int fd_ = -1;
  DeviceDescription desc_;
};

// Descriptors of the devices the provider can present.
std::vector<std::uint8_t> UpgradeDescriptor(std::uint16_t usage_page = 0x0C);
std::vector<std::uint8_t> SwitchDescriptor();
// The mode-switch interface without report ids (Windows then writes its reports whatever their
// byte 0 holds, and only that: a numbered collection refuses a report id it does not declare).
std::vector<std::uint8_t> UnnumberedSwitchDescriptor();
// The two identities with a second top-level collection ahead of the controller's own: a mouse
// (report 1) before the upgrade collection (report 2), a gamepad (report 1, with a 48-byte output
// report) before the mode-switch collection (report 3).
std::vector<std::uint8_t> MouseAndUpgradeDescriptor();
std::vector<std::uint8_t> GamepadAndSwitchDescriptor();
std::vector<std::uint8_t> BootMouseDescriptor();
std::vector<std::uint8_t> BootKeyboardDescriptor();

}  // namespace vantor::sim::uhid
