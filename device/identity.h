// The controller's identity: its two USB identities (the upgrade interface, and the mode-switch
// interface it may present first), their ids, how an interface and an interface path are
// recognised. Everything above the engine asks here. (The simulated controller in sim/ keeps its
// own copy of the ids on purpose: it is an independent peer, and a wrong id here must fail the
// tests rather than agree with itself.)
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/reports.h"
#include "platform/hid/hid.h"

namespace vantor::device {

enum class Identity : std::uint8_t { kUpgrade, kSwitch };

inline constexpr std::uint16_t UPGRADE_VID = 0x1D79;
inline constexpr std::uint16_t UPGRADE_PID = 0x05C5;
inline constexpr std::uint16_t SWITCH_VID = 0x0738;
inline constexpr std::uint16_t SWITCH_PID = 0x2217;

// The upgrade identity's top-level usage: Consumer Control.
inline constexpr std::uint16_t UPGRADE_USAGE_PAGE = 0x0C;
inline constexpr std::uint16_t UPGRADE_USAGE = 0x01;

// Names the HID interfaces of the upgrade identity in arrival and removal notices.
inline constexpr std::string_view UPGRADE_PATH_PATTERN = "\\\\?\\HID#VID_1D79&PID_05C5";
// The same for the mode-switch identity.
inline constexpr std::string_view SWITCH_PATH_PATTERN = "\\\\?\\HID#VID_0738&PID_2217";

struct IdentityInfo {
  Identity identity;
  std::uint16_t vendor_id;
  std::uint16_t product_id;
  Interface engine_interface;     // the report format the engine speaks to it
  std::string_view path_pattern;  // found anywhere in the upper-cased interface path
  std::string_view name;          // "upgrade" or "mode switch", as logs and rows say it
};

// Searched in this order: the upgrade identity first.
inline constexpr std::array<IdentityInfo, 2> kIdentities = {{
    {Identity::kUpgrade, UPGRADE_VID, UPGRADE_PID, Interface::kUpgrade, UPGRADE_PATH_PATTERN,
     "upgrade"},
    {Identity::kSwitch, SWITCH_VID, SWITCH_PID, Interface::kSwitch, SWITCH_PATH_PATTERN,
     "mode switch"},
}};

const IdentityInfo& InfoOf(Identity identity);

// The identity whose pattern the upper-cased path holds; nullopt for every other interface.
std::optional<Identity> IdentityOfPath(std::string_view path);

// Whether an interface path named in an arrival or removal is the controller's upgrade interface.
inline bool IsUpgradePath(std::string_view path) {
  return IdentityOfPath(path) == Identity::kUpgrade;
}

// The identity rule: vendor and product id, and then the report format of that identity (an
// output report length of 32 for the mode-switch identity; the Consumer Control usage and an
// input report length of 65 for the upgrade identity).
bool MatchesIdentity(const platform::hid::Attributes& a, const platform::hid::Caps& c,
                     Identity identity);

// Why an interface is neither identity, naming the first field (by its name in a recording) that
// differs from the identity whose vendor id it carries; empty when it matches one of them.
std::string IdentityMismatch(const platform::hid::Attributes& a, const platform::hid::Caps& c);

}  // namespace vantor::device
