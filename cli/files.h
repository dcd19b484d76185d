// The files vantor-flash reads and writes: a recording to replay, checked before it is read,
// and the text of outside origin that reaches the terminal.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/hid/record.h"

namespace vantor::cli {

// Far above any real recording (a whole job records about 420 KB), so a recording is never
// refused, while a huge or endless file is never read whole.
inline constexpr std::size_t kMaxReplayBytes = 16u << 20;

// Reads and parses a recording to replay. Refuses what is not a regular file, a file over
// `max_bytes`, a file that cannot be read, a malformed recording and a device line that matches
// neither identity; `error` then says why, naming the file.
std::optional<platform::hid::Recording> LoadReplayFile(const std::string& path, std::string* error,
                                                       std::size_t max_bytes = kMaxReplayBytes);

// Whether two names, as given, would reach the same file: the same file now (hard links and
// symbolic links included), or the same path once made absolute and normalised.
bool SameFile(const std::string& a, const std::string& b);

// The text with control characters (C0, DEL, C1) and bytes that are not UTF-8 written as \xNN,
// so that nothing from a file or a device can steer the terminal.
std::string Printable(std::string_view text);

}  // namespace vantor::cli
