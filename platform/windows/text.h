// Text at the boundary with Windows: the system takes and gives UTF-16, our strings are UTF-8.
// Portable headers may include this one; it does not include <windows.h>.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantor::platform::windows {

// UTF-8 to UTF-16 for names the system must get unchanged (paths): nullopt when `text` is not
// valid UTF-8 or holds a NUL, which would cut the name short.
std::optional<std::wstring> WideFromUtf8(std::string_view text);

// UTF-8 to UTF-16 for messages: bytes that are not UTF-8 become U+FFFD.
std::wstring WideFromUtf8Lenient(std::string_view text);

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view text);

// The system's text for an error code from GetLastError, without its line end, followed by the
// number: "The system cannot find the file specified. (error 2)".
std::string SystemMessage(unsigned long error);

}  // namespace vantor::platform::windows
