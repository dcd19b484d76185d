// The small JSON subset of exchange recordings: one flat object per line whose values are
// strings, numbers, booleans or null.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::platform::hid {

struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString } kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string string;
};

using JsonObject = std::map<std::string, JsonValue, std::less<>>;

// Parses one line holding one object. On failure returns nullopt and says why in `error`.
std::optional<JsonObject> ParseJsonObject(std::string_view line, std::string* error);

// A JSON string literal, quotes included.
std::string JsonQuote(std::string_view text);

std::string ToHex(std::span<const std::uint8_t> bytes);
// Lower- or upper-case hex of even length; nullopt otherwise.
std::optional<std::vector<std::uint8_t>> FromHex(std::string_view hex);

}  // namespace vantor::platform::hid
