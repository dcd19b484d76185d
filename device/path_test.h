// Whether an interface path named in an arrival or removal is the controller's upgrade interface.
#pragma once

#include <string>
#include <string_view>

namespace vantor {

// Names the HID interfaces of vendor 0x1D79 and product 0x05C5.
inline constexpr std::string_view UPGRADE_PATH_PATTERN = "\\\\?\\HID#VID_1D79&PID_05C5";

// True when the upper-cased path holds the pattern anywhere.
inline bool IsUpgradePath(std::string_view path) {
  std::string upper(path);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper.find(UPGRADE_PATH_PATTERN) != std::string::npos;
}

}  // namespace vantor
