/*
 * Checks, decodes and measures UTF-8 text. Utf8SequenceLength alone judges whether a multi-byte
 * sequence is well formed, and the loops here advance by the length it returns. CodePoint checks
 * nothing itself, so its `n` must come from there. DisplayWidth and CutToWidth both step through
 * NextCharacter and so agree on every width.
 */
#include "platform/text/utf8.h"

#include <utility>

namespace vantor::platform::text {

std::size_t Utf8SequenceLength(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  std::size_t n = 0;
  // C0 and C1 could only start overlong forms of ASCII, and F5 and up would pass U+10FFFF; both
  // end in the 0 below.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
  } else {
    return 0;
  }
  // Must come before the loop, since b(i) has no bounds check; a sequence cut off by the end of
  // `s` counts as malformed.
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i)
    if ((b(i) & 0xC0) != 0x80) return 0;
  // E0 9F BF would decode to U+07FF, which fits in two bytes.
  if (c == 0xE0 && b(1) < 0xA0) return 0;  // overlong
  if (c == 0xED && b(1) > 0x9F) return 0;  // surrogates
  if (c == 0xF0 && b(1) < 0x90) return 0;  // overlong
  if (c == 0xF4 && b(1) > 0x8F) return 0;  // above U+10FFFF
  return n;
}

bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    // ASCII is stepped over here because Utf8SequenceLength returns 0 for it, which below means
    // malformed.
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = Utf8SequenceLength(s.substr(i));
    if (n == 0) return false;
    i += n;
  }
  return true;
}

char32_t CodePoint(std::string_view s, std::size_t n) {
  const auto b = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(s[i]));
  };
  switch (n) {
    case 2:
      // C3 A9 gives (0x03 << 6) | 0x29 = U+00E9.
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    case 4:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    default:
      return s.empty() ? 0 : b(0);
  }
}

bool IsSteeringCharacter(std::string_view s, std::size_t n) {
  const char32_t c = CodePoint(s, n);
  return (c >= 0x80 && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || c == 0x2060 || c == 0xFEFF ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

namespace {

bool Wide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
         (c >= 0x3041 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) ||
         (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x20000 && c <= 0x3FFFD);
}

// The bytes and columns of the character at the start of `s`.
std::pair<std::size_t, std::size_t> NextCharacter(std::string_view s) {
  const std::size_t n = Utf8SequenceLength(s);
  // ASCII or a malformed byte: advancing by one keeps the callers' loops moving.
  if (n == 0) return {1, 1};
  return {n, Wide(CodePoint(s, n)) ? 2 : 1};
}

}  // namespace

std::size_t DisplayWidth(std::string_view s) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto [bytes, width] = NextCharacter(s.substr(i));
    i += bytes;
    columns += width;
  }
  return columns;
}

std::string_view CutToWidth(std::string_view s, std::size_t width) {
  std::size_t i = 0;
  for (std::size_t columns = 0; i < s.size();) {
    const auto [bytes, w] = NextCharacter(s.substr(i));
    // With `width` 3, a second wide character would need column 4, so the cut falls after the
    // first and uses only 2.
    if (columns + w > width) break;
    columns += w;
    i += bytes;
  }
  return s.substr(0, i);
}

}  // namespace vantor::platform::text
