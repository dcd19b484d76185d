// The HID operations on Linux: hidraw device nodes, found and watched through libudev.
//
// Interfaces. Windows presents each top-level collection of a HID device as an interface of its
// own; a hidraw node carries every report of the device. So a node whose report descriptor has
// one top-level collection is one interface, and a node with several is one interface per
// collection, each with that collection's usage and report lengths.
//
// Interface paths. Every path this backend hands out has the form
//
//     \\?\HID#VID_vvvv&PID_pppp#/dev/hidrawN            (a node with one collection)
//     \\?\HID#VID_vvvv&PID_pppp&ColNN#/dev/hidrawN      (collection NN, from 01, of several)
//
// with the vendor and product id in four upper-case hex digits, followed by the device node. The
// head is the form Windows gives HID interface paths (collection suffix included), so the
// arrival/removal path test of the dialog (upper-case the path, look for
// \\?\HID#VID_1D79&PID_05C5) works unchanged; the tail after the last '#' is what Open needs. Open
// checks that the node still belongs to the vendor and product the path names, so a stale path
// whose node number was reused by another device is refused as gone, and so is a collection the
// node does not have. A plain "/dev/hidrawN" is accepted by Open as well (handy on the command
// line); on a node with several collections it opens the first.
//
// Listing enumerates the hidraw subsystem afresh on every call and needs no udev daemon (libudev
// reads sysfs). The vendor and product id come from HID_ID of the parent HID device, or failing
// that from the parent's sysfs name (bus:vendor:product.instance). The number of collections comes
// from the report descriptor in sysfs (readable by everyone); a node whose descriptor cannot be
// read there is listed once, in the single-collection form.
//
// Reports. Write takes byte 0 as the report id, 0 for a device without numbered reports, and
// hands the whole buffer to hidraw, which expects exactly that: the kernel passes it to the
// transport, and the USB transport leaves out a report id of 0 on the wire. hidraw delivers
// input reports of an unnumbered device without any report-id byte, so Read puts a 0 in byte 0
// and the report after it; numbered reports arrive with their id in byte 0 already. Either way
// the caller sees byte 0 = report id, as on Windows. Read and Write refuse buffers shorter than
// the interface's report length (as Windows does); a longer read buffer is zero-filled past the
// report.
//
// Collections. A write goes to the node exactly as the caller gives it, whatever collection the
// handle is for (byte 0 is the caller's report id). A read of a collection of a numbered node
// hands out only input reports whose id the collection declares and silently drops the others
// (another collection's stream, such as a gamepad's, never reaches it). A node without report ids
// cannot tell its collections' reports apart: there every collection that declares input gets
// every input report, and a collection without input items fails its reads at once rather than
// wait for a report that will never be its own.
//
// Blocking and cancelling. A read waits in poll() on the hidraw node and on an eventfd of the
// handle; Cancel() signals the eventfd, so a read blocked on another thread returns at once and
// every later call fails. When the device goes away hidraw reports POLLHUP/POLLERR to poll, EIO
// to read and ENODEV to write: the handle then fails the pending call and every later one, even
// if reports were still queued. A write cannot be interrupted once the kernel has it; hidraw
// writes complete (or time out in the USB transport) on their own.
//
// Notifications. A udev monitor on the hidraw subsystem runs on a thread of the watch. When a
// udev daemon is running, events come from it (after it has applied the rules that grant
// access); without one, as in a minimal system, the kernel's own uevents are used. Removal
// events carry the same path as the arrival: the node is gone by then, so the path is taken
// from a cache of the arrivals and present interfaces, or rebuilt from the event's sysfs path.
// A node with several collections comes and goes as one arrival and removal per collection.
// When no monitor, socket or thread can be had, WatchChanges returns nullptr and says why.
//
// Ports. PortOf asks udev for the HID device above the node and takes its HID_PHYS (what the
// kernel's transport says of where the device is: for USB the host controller and the port
// path, "usb-0000:00:14.0-1.2/input0"), without the interface number.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hid/hid.h"
#include "platform/hid/linux/report_descriptor.h"

namespace vantor::platform::hid::hidraw {

class HidrawBackend final : public Backend {
 public:
  HidrawBackend() = default;
  ~HidrawBackend() override = default;

  std::optional<std::vector<std::string>> ListInterfaces() override;
  std::unique_ptr<Handle> Open(const std::string& path, OpenFailure* why = nullptr) override;
  std::unique_ptr<Watch> WatchChanges(ChangeCallback callback, std::string* why = nullptr) override;
  // HID_PHYS of the node's HID device without its "/inputN" (PortFromPhys).
  std::string PortOf(const std::string& path) override;
};

// The place of a HID device from its HID_PHYS and HID_UNIQ: the phys without a trailing
// "/inputN" (the interface number of a USB device, so every interface of one device gets the same
// place). On a bus where phys names the host's adapter rather than a port (Bluetooth: every
// device shows the adapter's address), the device's own uniq is added. Empty when phys is empty.
std::string PortFromPhys(std::string_view phys, std::string_view uniq, bool usb);

// The interface path for a hidraw node of a device with these ids: the whole node for collection
// 0, else that collection (counted from 1) of a node with several.
std::string MakeInterfacePath(std::uint16_t vendor_id, std::uint16_t product_id,
                              std::string_view devnode, unsigned collection = 0);

struct ParsedPath {
  std::string devnode;
  std::optional<std::uint16_t> vendor_id;  // absent for a plain device node
  std::optional<std::uint16_t> product_id;
  unsigned collection = 0;  // from 1; 0 when the path names none
};

// Splits a path made by MakeInterfacePath, or a plain /dev/hidrawN; nullopt for anything else.
std::optional<ParsedPath> ParseInterfacePath(std::string_view path);

// A handle on an open hidraw node, which it owns (closed on failure too). Open makes its handles
// here; tests give it one end of a socket pair in place of a node.
std::unique_ptr<Handle> MakeHidrawHandle(int fd, std::string devnode,
                                         std::optional<NodeInterface> iface, OpenFailure* why);

// Vendor and product id from a sysfs path of a hidraw device, by the name of its parent HID
// device ("/devices/.../0003:1D79:05C5.0001/hidraw/hidraw0"); nullopt when it has no such part.
std::optional<std::pair<std::uint16_t, std::uint16_t>> IdsFromSysPath(std::string_view syspath);

}  // namespace vantor::platform::hid::hidraw
