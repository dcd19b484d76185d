// The controller's identity: which interface path names which identity, and why an interface
// is neither.
#include "device/identity.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cli/console.h"
#include "cli/files.h"
#include "cli/options.h"
#include "cli/session.h"
#include "device/discovery.h"
#include "device/trace.h"
#include "platform/hid/read_limit.h"
#include "platform/hid/record.h"
#include "tests/test_support.h"

namespace vantor::test {
namespace {

using cli::Options;
using cli::ParseOptions;
namespace fs = std::filesystem;

TEST(IdentityMismatch, NamesTheFieldThatDiffers) {
  using platform::hid::Attributes;
  using platform::hid::Caps;
  // The messages below print these in decimal: 0x1D79 is 7545 and 0x05C5 is 1477.
  const Attributes up{0x1D79, 0x05C5, 0};
  // Usage comes before usage page here, then the input and output report lengths. Swapping the
  // first two still compiles but describes another interface.
  const Caps up_caps{0x01, 0x0C, 65, 65, 0};
  const Attributes sw{0x0738, 0x2217, 0};
  const Caps sw_caps{0x05, 0x01, 32, 32, 0};
  // An empty text means that the interface matches one of the two identities.
  EXPECT_EQ(device::IdentityMismatch(up, up_caps), "");
  EXPECT_EQ(device::IdentityMismatch(sw, sw_caps), "");
  struct Case {
    Attributes a;
    Caps c;
    std::string message;
  };
  // Each case changes one field of a matching pair. The vendor id decides which identity the other
  // fields are compared with, so 0x2218 (8728) under the switch vendor is measured against the
  // mode-switch identity, while an unknown vendor belongs to neither.
  const Case cases[] = {
      {{0x1234, 0x05C5, 0}, up_caps, "vendor_id 4660 is neither"},
      {{0x1D79, 0x05C6, 0}, up_caps, "product_id 1478 differs from the upgrade identity's 1477"},
      {up, {0x01, 0x0D, 65, 65, 0}, "usage_page 13 differs"},
      {up, {0x02, 0x0C, 65, 65, 0}, "usage 2 differs"},
      {up, {0x01, 0x0C, 64, 65, 0}, "input_report_length 64 differs"},
      {{0x0738, 0x2218, 0}, sw_caps, "product_id 8728 differs from the mode-switch identity's"},
      {sw, {0x05, 0x01, 32, 65, 0}, "output_report_length 65 differs"},
  };
  for (const Case& c : cases) {
    const std::string why = device::IdentityMismatch(c.a, c.c);
    // A substring search, so the cases pin the field and its value but leave the rest of the
    // sentence free.
    EXPECT_NE(why.find(c.message), std::string::npos) << why;
    // Whatever the mismatch says, the identity rule agrees that nothing matches.
    EXPECT_FALSE(device::MatchesIdentity(c.a, c.c, device::Identity::kUpgrade));
    EXPECT_FALSE(device::MatchesIdentity(c.a, c.c, device::Identity::kSwitch));
  }
}

// The one table of which interface path names which identity: the upgrade identity's pattern
// (the dialog's path test), the mode-switch identity's, in any case, anywhere in the path.
TEST(PathTest, NamesTheIdentityInAnyCaseAnywhere) {
  struct Case {
    const char* path;
    std::optional<device::Identity> identity;
  } cases[] = {
      {"\\\\?\\hid#vid_1d79&pid_05c5&mi_00#7&1a2b3c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
       device::Identity::kUpgrade},
      {"prefix\\\\?\\HID#VID_1D79&PID_05C5#x", device::Identity::kUpgrade},
      {"\\\\?\\HID#VID_1D79&PID_05C5&Col02#/dev/hidraw1", device::Identity::kUpgrade},
      {"\\\\?\\hid#vid_0738&pid_2217#/dev/hidraw4", device::Identity::kSwitch},
      {"\\\\?\\HID#VID_0738&PID_2217#x", device::Identity::kSwitch},
      {"\\\\?\\HID#VID_1D79&PID_05C6#x", std::nullopt},
      {"\\\\?\\HID#VID_046D&PID_C077#/dev/hidraw0", std::nullopt},
      {"HID#VID_1D79&PID_05C5", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(device::IdentityOfPath(c.path), c.identity) << c.path;
    // An empty optional compares unequal to kUpgrade, so this expects false both for switch paths
    // and for paths that name no identity.
    EXPECT_EQ(device::IsUpgradePath(c.path), c.identity == device::Identity::kUpgrade) << c.path;
  }
}

}  // namespace
}  // namespace vantor::test
