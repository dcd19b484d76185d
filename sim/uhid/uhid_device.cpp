#include "sim/uhid/uhid_device.h"

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vantor::sim::uhid {

UhidDevice::~UhidDevice() {
  Destroy();
}

bool UhidDevice::WriteEvent(const void* ev, std::size_t size) {
  for (;;) {
    const ssize_t n = ::write(fd_, ev, size);
    if (n == static_cast<ssize_t>(size)) return true;
    if (n < 0 && errno == EINTR) continue;
    std::fprintf(stderr, "uhid write: %s\n", n < 0 ? std::strerror(errno) : "short write");
    return false;
  }
}

bool UhidDevice::Create(const DeviceDescription& desc) {
  Destroy();
  desc_ = desc;
  fd_ = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
  if (fd_ < 0) {
    std::fprintf(stderr, "open /dev/uhid: %s\n", std::strerror(errno));
    return false;
  }
  uhid_event ev{};
  ev.type = UHID_CREATE2;
  std::snprintf(reinterpret_cast<char*>(ev.u.create2.name), sizeof ev.u.create2.name, "%s",
                desc.name.c_str());
  std::snprintf(reinterpret_cast<char*>(ev.u.create2.phys), sizeof ev.u.create2.phys, "%s/input0",
                desc.phys.c_str());
  const std::size_t rd = std::min(desc.descriptor.size(), sizeof ev.u.create2.rd_data);
  std::memcpy(ev.u.create2.rd_data, desc.descriptor.data(), rd);
  ev.u.create2.rd_size = static_cast<__u16>(rd);
  ev.u.create2.bus = 0x03;  // BUS_USB
  ev.u.create2.vendor = desc.vendor_id;
  ev.u.create2.product = desc.product_id;
  if (!WriteEvent(&ev, sizeof ev)) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

void UhidDevice::Destroy() {
  if (fd_ < 0) return;
  uhid_event ev{};
  ev.type = UHID_DESTROY;
  WriteEvent(&ev, sizeof ev);
  ::close(fd_);  // closing alone would destroy it too
  fd_ = -1;
}

Event UhidDevice::Poll(int timeout_ms) {
  Event out;
  if (fd_ < 0) return out;
  pollfd pfd{fd_, POLLIN, 0};
  if (::poll(&pfd, 1, timeout_ms) <= 0 || !(pfd.revents & POLLIN)) return out;
  uhid_event ev{};
  const ssize_t n = ::read(fd_, &ev, sizeof ev);
  if (n <= 0) return out;
  switch (ev.type) {
    case UHID_OUTPUT: {
      out.kind = Event::Kind::kOutput;
      const std::size_t size = std::min<std::size_t>(ev.u.output.size, UHID_DATA_MAX);
      out.report.assign(ev.u.output.data, ev.u.output.data + size);
      break;
    }
    case UHID_GET_REPORT: {
      uhid_event reply{};
      reply.type = UHID_GET_REPORT_REPLY;
      reply.u.get_report_reply.id = ev.u.get_report.id;
      reply.u.get_report_reply.err = EIO;
      WriteEvent(&reply, sizeof reply);
      out.kind = Event::Kind::kOther;
      break;
    }
    case UHID_SET_REPORT: {
      uhid_event reply{};
      reply.type = UHID_SET_REPORT_REPLY;
      reply.u.set_report_reply.id = ev.u.set_report.id;
      reply.u.set_report_reply.err = EIO;
      WriteEvent(&reply, sizeof reply);
      out.kind = Event::Kind::kOther;
      break;
    }
    default:  // start, stop, open, close
      out.kind = Event::Kind::kOther;
      break;
  }
  return out;
}

bool UhidDevice::SendInput(std::span<const std::uint8_t> host_form) {
  if (fd_ < 0) return false;
  uhid_event ev{};
  ev.type = UHID_INPUT2;
  std::size_t at = 0;
  if (desc_.input_report_id != 0) ev.u.input2.data[at++] = desc_.input_report_id;
  const std::span<const std::uint8_t> data = host_form.empty() ? host_form : host_form.subspan(1);
  const std::size_t n = std::min(data.size(), desc_.input_data_bytes);
  std::copy_n(data.begin(), n, ev.u.input2.data + at);
  at += desc_.input_data_bytes;  // the rest stays zero
  ev.u.input2.size = static_cast<__u16>(at);
  return WriteEvent(&ev, sizeof ev);
}

bool UhidDevice::SendRaw(std::span<const std::uint8_t> device_form) {
  if (fd_ < 0 || device_form.size() > UHID_DATA_MAX) return false;
  uhid_event ev{};
  ev.type = UHID_INPUT2;
  std::copy(device_form.begin(), device_form.end(), ev.u.input2.data);
  ev.u.input2.size = static_cast<__u16>(device_form.size());
  return WriteEvent(&ev, sizeof ev);
}

// Report descriptors. The controller's upgrade interface: one application collection of the
// given usage page (0x0C Consumer on the real device), usage 1, 64 data bytes in each direction,
// no report ids (lengths 65).
std::vector<std::uint8_t> UpgradeDescriptor(std::uint16_t usage_page) {
  std::vector<std::uint8_t> d;
  if (usage_page <= 0xFF)
    d = {0x05, static_cast<std::uint8_t>(usage_page)};
  else
    d = {0x06, static_cast<std::uint8_t>(usage_page & 0xFF),
         static_cast<std::uint8_t>(usage_page >> 8)};
  const std::uint8_t rest[] = {
      0x09, 0x01,        // Usage 1
      0xA1, 0x01,        // Collection (Application)
      0x06, 0x00, 0xFF,  //   Usage Page (vendor): the data bytes map to no input event
      0x15, 0x00,        //   Logical Minimum 0
      0x26, 0xFF, 0x00,  //   Logical Maximum 255
      0x75, 0x08,        //   Report Size 8
      0x95, 0x40,        //   Report Count 64
      0x09, 0x01,        //   Usage 1
      0x81, 0x02,        //   Input (Data, Variable, Absolute)
      0x95, 0x40,        //   Report Count 64
      0x09, 0x01,        //   Usage 1
      0x91, 0x02,        //   Output (Data, Variable, Absolute)
      0xC0,              // End Collection
  };
  d.insert(d.end(), std::begin(rest), std::end(rest));
  return d;
}

// The mode-switch interface: a gamepad collection (Generic Desktop, usage 5) whose data bytes
// sit on a vendor page, report id 3 in both directions with 31 data bytes: lengths 32.
std::vector<std::uint8_t> SwitchDescriptor() {
  return {
      0x05, 0x01,        // Usage Page (Generic Desktop)
      0x09, 0x05,        // Usage (Gamepad)
      0xA1, 0x01,        // Collection (Application)
      0x85, 0x03,        //   Report ID 3
      0x06, 0x00, 0xFF,  //   Usage Page (vendor)
      0x15, 0x00,        //   Logical Minimum 0
      0x26, 0xFF, 0x00,  //   Logical Maximum 255
      0x75, 0x08,        //   Report Size 8
      0x95, 0x1F,        //   Report Count 31
      0x09, 0x01,        //   Usage 1
      0x81, 0x02,        //   Input
      0x95, 0x1F,        //   Report Count 31
      0x09, 0x01,        //   Usage 1
      0x91, 0x02,        //   Output
      0xC0,              // End Collection
  };
}

// The same interface as an unnumbered collection: no report ids, 31 data bytes each way, lengths
// 32 all the same (the host's id byte in front is always 0).
std::vector<std::uint8_t> UnnumberedSwitchDescriptor() {
  std::vector<std::uint8_t> d = SwitchDescriptor();
  const std::uint8_t report_id_3[] = {0x85, 0x03};
  const auto at = std::search(d.begin(), d.end(), std::begin(report_id_3), std::end(report_id_3));
  d.erase(at, at + 2);
  return d;
}

// A three-button boot mouse with X and Y.
std::vector<std::uint8_t> BootMouseDescriptor() {
  return {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19,
          0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02,
          0x95, 0x01, 0x75, 0x05, 0x81, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15,
          0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0xC0, 0xC0};
}

// A boot keyboard: modifiers, reserved byte, six key codes; five LEDs out.
std::vector<std::uint8_t> BootKeyboardDescriptor() {
  return {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15,
          0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08,
          0x81, 0x01, 0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91,
          0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06, 0x75, 0x08, 0x15, 0x00,
          0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0};
}

// A three-button mouse on report 1, then the upgrade collection (Consumer page, usage 1) on
// report 2 with 64 data bytes each way: lengths 65 for the second collection.
std::vector<std::uint8_t> MouseAndUpgradeDescriptor() {
  return {
      0x05, 0x01, 0x09, 0x02, 0xA1, 0x01,  // Generic Desktop, Mouse, Collection (Application)
      0x85, 0x01,                          //   Report ID 1
      0x09, 0x01, 0xA1, 0x00,              //   Pointer, Collection (Physical)
      0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x15, 0x00,
      0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02,  //     three buttons
      0x95, 0x01, 0x75, 0x05, 0x81, 0x01,              //     padding
      0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x81,
      0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06,  //     X, Y relative
      0xC0, 0xC0,                                      //   End Collection, End Collection
      0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01,  // Consumer, usage 1, Collection (Application)
      0x85, 0x02,                          //   Report ID 2
      0x06, 0x00, 0xFF, 0x15, 0x00, 0x26, 0xFF, 0x00,
      0x75, 0x08, 0x95, 0x40, 0x09, 0x01, 0x81, 0x02,  //   64 bytes in
      0x95, 0x40, 0x09, 0x01, 0x91, 0x02,              //   64 bytes out
      0xC0,                                            // End Collection
  };
}

// A gamepad on report 1 (16 buttons, four axes; a 48-byte output report), then the mode-switch
// collection on a vendor page, report 3 with 31 data bytes each way: lengths 32 there, while the
// node's longest output report is 49 bytes.
std::vector<std::uint8_t> GamepadAndSwitchDescriptor() {
  return {
      0x05, 0x01, 0x09, 0x05, 0xA1, 0x01,  // Generic Desktop, Gamepad, Collection (Application)
      0x85, 0x01,                          //   Report ID 1
      0x05, 0x09, 0x19, 0x01, 0x29, 0x10, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x10, 0x81,
      0x02,  //   16 buttons
      0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x09, 0x32, 0x09, 0x35, 0x15, 0x00, 0x26, 0xFF, 0x00,
      0x75, 0x08, 0x95, 0x04, 0x81, 0x02,                    //   four axes
      0x06, 0x00, 0xFF, 0x09, 0x02, 0x95, 0x30, 0x91, 0x02,  //   48 bytes out
      0xC0,                                                  // End Collection
      0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,  // vendor page, usage 1, Collection (Application)
      0x85, 0x03,                                //   Report ID 3
      0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x1F, 0x09, 0x01, 0x81, 0x02,  //   31 bytes
                                                                                     //   in
      0x95, 0x1F, 0x09, 0x01, 0x91, 0x02,  //   31 bytes out
      0xC0,                                // End Collection
  };
}

}  // namespace vantor::sim::uhid
