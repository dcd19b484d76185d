// libFuzzer target for the HID report descriptor parser: any bytes a device may announce.
// Beyond not crashing, a descriptor it accepts must give a consistent result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/hid/linux/report_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantor::platform::hid::hidraw;
  const auto info = ParseReportDescriptor(std::span(data, size));
  if (!info) return 0;
  // An accepted descriptor has a first collection that names the interface, and no collection's
  // report is longer than the longest of the whole descriptor.
  if (info->collections.empty() || info->collections.size() > kMaxTopLevelCollections) std::abort();
  if (info->usage_page != info->collections[0].usage_page ||
      info->usage != info->collections[0].usage)
    std::abort();
  for (const auto& c : info->collections) {
    if (c.lengths.input > info->lengths.input || c.lengths.output > info->lengths.output ||
        c.lengths.feature > info->lengths.feature)
      std::abort();
  }
  const auto fits = [](std::uint16_t n) { return n == 0 || (n >= 2 && n <= kMaxReportBytes + 1); };
  if (!fits(info->lengths.input) || !fits(info->lengths.output) || !fits(info->lengths.feature))
    std::abort();
  return 0;
}
