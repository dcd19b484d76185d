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

}  // namespace vantor::platform::text
