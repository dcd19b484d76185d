// Feeds arbitrary text to the label file parser and checks what it keeps: every label it takes
// is one line of valid text within its length, and every line it refuses is reported by number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ui/station/tile_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantor::ui::tiles;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Labels labels = ParseLabels(text);
  for (const auto& [port, label] : labels.by_port) {
    if (port.empty() || label.empty() || label.size() > kMaxLabelBytes) std::abort();
    for (char c : port + label)
      if (c == '\n' || c == '\r' || c == '\0') std::abort();
  }
  for (const std::string& problem : labels.problems)
    if (problem.rfind("line ", 0) != 0) std::abort();
  return 0;
}
