// UTF-8, the encoding of every string of the project: whether text from outside (a file a user
// wrote, a device's answer) is well formed, on every system.
#pragma once

#include <cstddef>
#include <string_view>

namespace vantor::platform::text {

// The length of the well-formed UTF-8 sequence of more than one byte at the start of `s`
// (shortest form, no surrogate, at most U+10FFFF); 0 when there is none there (ASCII included).
std::size_t Utf8SequenceLength(std::string_view s);

// Whether `s` is well-formed UTF-8 from end to end.
bool ValidUtf8(std::string_view s);

// Whether the well-formed sequence of `n` bytes at the start of `s` is a character that steers
// how text shows instead of showing itself: a C1 control (U+0080 to U+009F, U+009B being a
// terminal's CSI), a zero-width character or mark (U+200B to U+200F, U+2060, U+FEFF), or one
// that changes the direction of the text around it (U+202A to U+202E, U+2066 to U+2069). Text
// from outside that reaches a terminal, a log or a window carries none of them unescaped.
bool IsSteeringCharacter(std::string_view s, std::size_t n);

// How many terminal columns `s` takes: a character of East Asian wide or full width two, any
// other one (a byte that is not UTF-8 too). Close enough for lining up columns of text.
std::size_t DisplayWidth(std::string_view s);

// The longest start of `s` that takes at most `width` columns and ends between two characters.
std::string_view CutToWidth(std::string_view s, std::size_t width);

// The code point of the well-formed sequence of `n` bytes at the start of `s`.
char32_t CodePoint(std::string_view s, std::size_t n);

}  // namespace vantor::platform::text
