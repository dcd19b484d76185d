/*
 * Checks the text forms the hidraw backend relies on, mostly without touching a device. Interface
 * paths are built from ids, a device node and an optional collection number, then parsed back, so
 * the builder and the parser are held to the same format. Further tests take ids out of sysfs
 * paths and port names out of phys strings. The last two run a real backend: one for the errors of
 * a failed open, one for a listing on whatever machine runs the test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/hid/linux/hidraw_backend.h"

namespace vantor::platform::hid::hidraw {
namespace {

// The dialog's test: upper-case the path and look for the upgrade identity's pattern.
bool IsUpgradePath(std::string path) {
  // The lambda takes unsigned char because toupper is undefined for negative values, which a plain
  // char can hold.
  std::transform(path.begin(), path.end(), path.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // The pattern stops right after the product id, so a collection suffix, upper-cased to &COL02 by
  // now, does not affect the match.
  return path.find("\\\\?\\HID#VID_1D79&PID_05C5") != std::string::npos;
}

TEST(HidrawPath, UpgradeIdentityPassesThePathTestAndOthersDoNot) {
  EXPECT_TRUE(IsUpgradePath(MakeInterfacePath(0x1D79, 0x05C5, "/dev/hidraw3")));
  EXPECT_TRUE(IsUpgradePath(MakeInterfacePath(0x1D79, 0x05C5, "/dev/hidraw3", 2)));
  EXPECT_FALSE(IsUpgradePath(MakeInterfacePath(0x0738, 0x2217, "/dev/hidraw3", 2)));
  EXPECT_FALSE(IsUpgradePath(MakeInterfacePath(0x0738, 0x2217, "/dev/hidraw3")));
  EXPECT_FALSE(IsUpgradePath(MakeInterfacePath(0x1D79, 0x05C6, "/dev/hidraw3")));
  EXPECT_FALSE(IsUpgradePath(MakeInterfacePath(0x046D, 0xC077, "/dev/hidraw0")));
}

TEST(HidrawPath, RoundTripsToTheDeviceNodeAndIds) {
  const std::string path = MakeInterfacePath(0x1D79, 0x05C5, "/dev/hidraw12");
  EXPECT_EQ(path, "\\\\?\\HID#VID_1D79&PID_05C5#/dev/hidraw12");
  const auto parsed = ParseInterfacePath(path);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->devnode, "/dev/hidraw12");
  EXPECT_EQ(parsed->vendor_id, 0x1D79);
  EXPECT_EQ(parsed->product_id, 0x05C5);
  // Zero stands for a path without a collection suffix; numbered collections start at 1.
  EXPECT_EQ(parsed->collection, 0u);
  // A collection of a node with several, in the form Windows gives it.
  const std::string col = MakeInterfacePath(0x1D79, 0x05C5, "/dev/hidraw12", 2);
  EXPECT_EQ(col, "\\\\?\\HID#VID_1D79&PID_05C5&Col02#/dev/hidraw12");
  const auto parsed_col = ParseInterfacePath(col);
  ASSERT_TRUE(parsed_col.has_value());
  EXPECT_EQ(parsed_col->devnode, "/dev/hidraw12");
  EXPECT_EQ(parsed_col->collection, 2u);
}

// Rows without a collection suffix leave out the last field and so expect 0.
struct PathCase {
  const char* path;
  bool ok;
  const char* devnode;
  unsigned collection = 0;
};

// A collection number has at least two digits and lies between 1 and 256. Col2 therefore fails for
// its missing zero, Col0001 for its surplus ones, and Col00 and Col257 for their range.
TEST(HidrawPath, AcceptsOnlyItsOwnFormsAndPlainNodes) {
  const PathCase cases[] = {
      {"/dev/hidraw0", true, "/dev/hidraw0"},
      {"\\\\?\\HID#VID_0738&PID_2217#/dev/hidraw1", true, "/dev/hidraw1"},
      {"\\\\?\\HID#VID_1D79&PID_05C5&Col02#/dev/hidraw4", true, "/dev/hidraw4", 2},
      {"\\\\?\\HID#VID_1D79&PID_05C5&Col256#/dev/hidraw4", true, "/dev/hidraw4", 256},
      {"\\\\?\\HID#VID_1D79&PID_05C5&Col2#/dev/hidraw4", false, ""},
      {"\\\\?\\HID#VID_1D79&PID_05C5&Col00#/dev/hidraw4", false, ""},
      {"\\\\?\\HID#VID_1D79&PID_05C5&Col257#/dev/hidraw4", false, ""},
      {"\\\\?\\HID#VID_1D79&PID_05C5&Col0001#/dev/hidraw4", false, ""},
      {"\\\\?\\HID#VID_1D79&PID_05C5&Mi_00#/dev/hidraw4", false, ""},
      {"\\\\?\\hid#vid_0738&pid_2217#/dev/hidraw1", false, ""},  // not a path we made
      {"\\\\?\\HID#VID_07G8&PID_2217#/dev/hidraw1", false, ""},
      {"\\\\?\\HID#VID_0738&PID_2217", false, ""},
      {"\\\\?\\HID#VID_0738&PID_2217#", false, ""},
      {"\\\\?\\HID#VID_0738&PID_2217#relative", false, ""},
      {"hidraw0", false, ""},
      {"/dev/", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseInterfacePath(c.path);
    EXPECT_EQ(parsed.has_value(), c.ok) << c.path;
    // Refused paths have no parsed value to look into, so their devnode column is only a filler.
    if (parsed && c.ok) {
      EXPECT_EQ(parsed->devnode, c.devnode) << c.path;
      EXPECT_EQ(parsed->collection, c.collection) << c.path;
    }
  }
}

// The ids are the hex fields in the directory above hidraw: 0003:1D79:05C5.0001 gives 0x1D79 and
// 0x05C5. A PCI address such as 0000:00:14.0 in that place must not be taken for them.
TEST(HidrawPath, IdsComeFromTheParentHidDeviceInTheSysPath) {
  const auto uhid =
      IdsFromSysPath("/sys/devices/virtual/misc/uhid/0003:1D79:05C5.0001/hidraw/hidraw0");
  ASSERT_TRUE(uhid.has_value());
  EXPECT_EQ(uhid->first, 0x1D79);
  EXPECT_EQ(uhid->second, 0x05C5);
  const auto usb = IdsFromSysPath(
      "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:0738:2217.000A/hidraw/hidraw5");
  ASSERT_TRUE(usb.has_value());
  EXPECT_EQ(usb->first, 0x0738);
  EXPECT_EQ(usb->second, 0x2217);
  EXPECT_FALSE(IdsFromSysPath("/devices/virtual/misc/uhid").has_value());
  EXPECT_FALSE(IdsFromSysPath("/devices/pci0000:00/0000:00:14.0/hidraw/hidraw0").has_value());
}

// Only a final "/input" followed by digits up to the end is cut, so "dev/input" and "dev/input1x"
// stay whole. Off USB, uniq is appended to tell devices on one adapter apart, but an empty phys
// gives an empty port even then.
TEST(HidrawPort, IsThePhysWithoutItsInterfaceNumber) {
  struct Case {
    const char* phys;
    const char* uniq;
    bool usb;
    const char* port;
  };
  const Case cases[] = {
      {"usb-0000:00:14.0-1.2/input0", "", true, "usb-0000:00:14.0-1.2"},
      {"usb-0000:00:14.0-1.2/input3", "", true, "usb-0000:00:14.0-1.2"},
      {"usb-0000:00:14.0-1.2/input0", "0123", true, "usb-0000:00:14.0-1.2"},
      {"usb-0000:00:14.0-1.2", "", true, "usb-0000:00:14.0-1.2"},
      {"vantor-sim-1", "", true, "vantor-sim-1"},
      {"dev/inputs", "", true, "dev/inputs"},
      {"dev/input", "", true, "dev/input"},
      {"dev/input1x", "", true, "dev/input1x"},
      // Bluetooth: phys is the adapter's address, the same for every device on it.
      {"00:1a:7d:da:71:13", "e4:17:d8:00:00:01", false, "00:1a:7d:da:71:13/e4:17:d8:00:00:01"},
      {"", "e4:17:d8:00:00:01", false, ""},
      {"", "", true, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PortFromPhys(c.phys, c.uniq, c.usb), c.port) << c.phys << " " << c.uniq;
}

TEST(HidrawBackend, OpenReportsWhyItFailed) {
  HidrawBackend backend;
  OpenFailure why;
  EXPECT_EQ(backend.Open(MakeInterfacePath(0x1D79, 0x05C5, "/dev/hidraw-none"), &why), nullptr);
  EXPECT_EQ(why.kind, OpenError::kGone);
  EXPECT_EQ(why.reason, "no such file or directory: /dev/hidraw-none");
  // Cleared so that the next checks cannot pass on values left by the first failure.
  why = {};
  EXPECT_EQ(backend.Open("COM1", &why), nullptr);
  EXPECT_EQ(why.kind, OpenError::kOther);
  EXPECT_EQ(why.reason, "not a hidraw interface path");
}

// An empty list passes too: what matters is that listing succeeds and that each path it returns
// can be parsed again.
TEST(HidrawBackend, ListingWorksWithoutDevicesOrDaemon) {
  HidrawBackend backend;
  const auto list = backend.ListInterfaces();
  ASSERT_TRUE(list.has_value());
  for (const auto& path : *list) EXPECT_TRUE(ParseInterfacePath(path).has_value()) << path;
}

}  // namespace
}  // namespace vantor::platform::hid::hidraw
