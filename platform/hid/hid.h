// The HID operations the tool needs: list the interfaces present now, open one by path, read its
// attributes and capabilities, write and read one report at a time (blocking), close, and hear of
// arrivals and removals. Each operating system provides one backend; the simulated bus is in
// every build.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantor::platform::hid {

struct Attributes {
  std::uint16_t VendorID = 0;
  std::uint16_t ProductID = 0;
  std::uint16_t VersionNumber = 0;
};

// Top-level usage and report lengths of an interface. Lengths count the report-id byte, so an
// interface without numbered reports and 64 data bytes has length 65.
struct Caps {
  std::uint16_t Usage = 0;
  std::uint16_t UsagePage = 0;
  std::uint16_t InputReportByteLength = 0;
  std::uint16_t OutputReportByteLength = 0;
  std::uint16_t FeatureReportByteLength = 0;
};

// One open HID interface. Closing is destruction.
class Handle {
 public:
  virtual ~Handle() = default;
  virtual bool GetAttributes(Attributes& out) = 0;
  virtual bool GetCaps(Caps& out) = 0;
  // Sends one output report; data[0] is the report id (0 for unnumbered reports). Blocks until
  // the report went out; true on success.
  virtual bool Write(std::span<const std::uint8_t> data) = 0;
  // Receives one input report into buf, buf[0] being the report id (0 for unnumbered reports).
  // Blocks until a report arrives; false when the device is gone, the call fails or the handle
  // was cancelled.
  virtual bool Read(std::span<std::uint8_t> buf) = 0;
  // May be called from any thread: a blocked Read or Write and every later call fail at once.
  virtual void Cancel() = 0;
};

enum class OpenError { kNone, kGone, kAccessDenied, kOther };

// Why an open failed: the kind, and the system's own words for it (errno text on Linux, the
// system message on Windows) with the object it concerns, e.g. "permission denied: /dev/hidraw3".
// The reason is empty after a successful open.
struct OpenFailure {
  OpenError kind = OpenError::kNone;
  std::string reason;
};

enum class Change { kArrival, kRemoval };

// Called for each interface that comes or goes, with its path. May run on any thread.
using ChangeCallback = std::function<void(Change, const std::string& path)>;

// Keeps change notifications flowing until destroyed.
class Watch {
 public:
  virtual ~Watch() = default;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // A fresh list of the paths of the HID interfaces present now, in enumeration order;
  // nullopt when no list can be had.
  virtual std::optional<std::vector<std::string>> ListInterfaces() = 0;
  // Opens an interface for reading and writing; nullptr when it refuses or is gone, and then
  // `why` (if given) says so. The debug output names the failed call, the path and the reason.
  virtual std::unique_ptr<Handle> Open(const std::string& path, OpenFailure* why = nullptr) = 0;
  // Starts delivering arrivals and removals of HID interfaces to `callback`. nullptr when no
  // watch can be had; `why` (if given) then says why, and nothing will be delivered.
  virtual std::unique_ptr<Watch> WatchChanges(ChangeCallback callback,
                                              std::string* why = nullptr) = 0;
  // Where the interface at `path` is plugged in: one text for every interface (collection) of a
  // device, kept when the device is unplugged and plugged into the same place again, and when it
  // comes back there under another identity. On Linux the HID_PHYS of the HID device without its
  // "/inputN" (for USB the bus and port path, "usb-0000:00:14.0-1.2"); on Windows the location
  // of the parent USB device. The interface path itself where the system tells no place, or the
  // interface is not present (ask while it is). Never empty for a non-empty path.
  virtual std::string PortOf(const std::string& path) { return path; }
};

}  // namespace vantor::platform::hid
