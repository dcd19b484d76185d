// Finding and opening the controller among other HID interfaces.
#include <gtest/gtest.h>

#include "device/identity.h"
#include "tests/test_support.h"

namespace vantor::test {
namespace {

using platform::hid::sim::InterfaceInfo;

// A peer that never answers; discovery only opens and looks.
class Idle final : public platform::hid::sim::Peer {
 public:
  bool OnWrite(platform::hid::sim::Port&, std::span<const std::uint8_t>) override { return true; }
};

// Takes the usage page before the usage, while the braces for caps below take the usage first. All
// the parameters are 16-bit numbers, so a swapped pair would still compile and only show up as
// interfaces that no longer match.
InterfaceInfo Iface(std::uint16_t vid, std::uint16_t pid, std::uint16_t page, std::uint16_t usage,
                    std::uint16_t in, std::uint16_t out) {
  InterfaceInfo i;
  i.attributes = {vid, pid, 1};
  i.caps = {usage, page, in, out, 0};
  return i;
}

// The tests also copy this one and change a single property, so that a refusal can only come from
// that property.
const InterfaceInfo kUpgrade = Iface(0x1D79, 0x05C5, 0x0C, 0x01, 65, 65);
const InterfaceInfo kSwitch = Iface(0x0738, 0x2217, 0x01, 0x05, 32, 32);
const InterfaceInfo kMouse = Iface(0x046D, 0xC077, 0x01, 0x02, 5, 0);

class Discovery : public JobTest {
 protected:
  // Gives each interface a peer of its own and returns its path, which the tests compare with the
  // path the downloader reports.
  std::string Attach(InterfaceInfo info) { return bus_.Attach(info, std::make_shared<Idle>()); }
};

// Each upgrade near miss differs from kUpgrade in one value, such as input 64 instead of 65. For
// the switch identity, usage 0x77 and input 9 still match with output 32, but output 65 does not.
TEST_F(Discovery, IdentityRules) {
  struct Case {
    const char* name;
    InterfaceInfo info;
    bool found;
    Interface iface;
  } cases[] = {
      {"upgrade", kUpgrade, true, Interface::kUpgrade},
      {"upgrade ids, input 64", Iface(0x1D79, 0x05C5, 0x0C, 0x01, 64, 65), false, Interface::kNone},
      {"upgrade ids, usage page 1", Iface(0x1D79, 0x05C5, 0x01, 0x01, 65, 65), false,
       Interface::kNone},
      {"upgrade ids, usage 2", Iface(0x1D79, 0x05C5, 0x0C, 0x02, 65, 65), false, Interface::kNone},
      {"upgrade vendor, other product", Iface(0x1D79, 0x05C6, 0x0C, 0x01, 65, 65), false,
       Interface::kNone},
      {"switch, any usage and input", Iface(0x0738, 0x2217, 0xFF00, 0x77, 9, 32), true,
       Interface::kSwitch},
      {"switch ids, output 65", Iface(0x0738, 0x2217, 0x0C, 0x01, 65, 65), false, Interface::kNone},
      {"mouse", kMouse, false, Interface::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& p : bus_.Attached()) bus_.Detach(p);
    // A failed open leaves the active interface as it was. Without this reset, the row with output
    // 65 would still see kSwitch from the row before it and fail.
    job_.SetActiveInterface(Interface::kNone);
    const std::string path = Attach(c.info);
    EXPECT_EQ(device::Open(downloader_).ok(), c.found);
    EXPECT_EQ(downloader_.IsOpen(), c.found);
    EXPECT_EQ(job_.ActiveInterface(), c.iface);
    if (c.found) {
      EXPECT_EQ(downloader_.DevicePath(), path);
    }
  }
}

TEST_F(Discovery, UpgradeInterfaceWinsAndTheFirstMatchIsTaken) {
  // The mouse and the switch interface are attached ahead of both upgrade interfaces, so the
  // upgrade identity has to win by rank and not by being attached first.
  Attach(kMouse);
  Attach(kSwitch);
  const std::string first = Attach(kUpgrade);
  Attach(kUpgrade);
  ASSERT_TRUE(device::Open(downloader_));
  EXPECT_EQ(job_.ActiveInterface(), Interface::kUpgrade);
  EXPECT_EQ(downloader_.DevicePath(), first);
  // Only the first attempt was needed: one pause of 5 ms.
  EXPECT_EQ(clock_.Delays(), (std::vector<std::uint32_t>{5}));
}

TEST_F(Discovery, InterfacesThatRefuseOrCannotBeDescribedAreSkipped) {
  InterfaceInfo locked = kUpgrade;
  locked.openable = false;
  InterfaceInfo mute = kUpgrade;
  mute.caps_readable = false;
  Attach(locked);
  Attach(mute);
  const std::string good = Attach(kUpgrade);
  ASSERT_TRUE(device::Open(downloader_));
  EXPECT_EQ(downloader_.DevicePath(), good);
}

TEST_F(Discovery, NothingFoundAfter21AttemptsOfBothIdentities) {
  job_.SetActiveInterface(Interface::kSwitch);  // from an earlier job; must survive a failed open
  for (int i = 0; i < 3; ++i) Attach(kMouse);
  // Open is measured by the difference, so listings made earlier on this bus do not count.
  const int lists_before = bus_.list_calls();
  EXPECT_FALSE(device::Open(downloader_));
  EXPECT_FALSE(downloader_.IsOpen());
  EXPECT_EQ(job_.ActiveInterface(), Interface::kSwitch);
  // One pause of 5 ms for each of the 21 attempts. Each attempt searches once per identity, which
  // gives the 42 searches below.
  EXPECT_EQ(clock_.Delays(), std::vector<std::uint32_t>(21, 5));
  // A fresh list for every index: (3 interfaces + the end) per search, 42 searches.
  EXPECT_EQ(bus_.list_calls() - lists_before, 42 * 4);
}

TEST_F(Discovery, AListThatCannotBeHadEndsOneSearch) {
  const std::string path = Attach(kUpgrade);
  // Only the first listing fails, and it costs the first attempt its upgrade search. The second
  // attempt finds the interface, hence two pauses below instead of one.
  bus_.FailNextLists(1);
  ASSERT_TRUE(device::Open(downloader_));  // the mode-switch search and the next attempt go on
  EXPECT_NE(debug_.find("Can't find any device\n"), std::string::npos);
  EXPECT_EQ(clock_.Delays(), (std::vector<std::uint32_t>{5, 5}));
}

TEST_F(Discovery, OpenClosesAHandleLeftOpenAndKeepsLongPaths) {
  InterfaceInfo info = kUpgrade;
  info.instance = std::string(300, 'x');  // far beyond 259 characters
  const std::string path = Attach(info);
  ASSERT_TRUE(device::Open(downloader_));
  EXPECT_EQ(downloader_.DevicePath(), path);
  EXPECT_EQ(bus_.open_handles(), 1);
  // Opens again without a Close in between, so Open itself has to release the earlier handle for
  // the count to stay at 1.
  ASSERT_TRUE(device::Open(downloader_));
  EXPECT_EQ(bus_.open_handles(), 1);  // the first handle was closed, not leaked
  downloader_.Close();
  EXPECT_EQ(bus_.open_handles(), 0);
}

}  // namespace
}  // namespace vantor::test
