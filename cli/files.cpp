/*
 * Renders text for display, tells whether two paths name one file, and loads a recording for
 * replay. LoadReplayFile narrows step by step: file type, size, a bounded read, the parse, then
 * the device identity, and the first step that fails ends it with a reason in *error. The path and
 * the parser's reason pass through Printable before they enter that message, so control bytes in
 * them come out as escapes.
 */
#include "cli/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "device/discovery.h"
#include "platform/text/utf8.h"

namespace vantor::cli {
namespace fs = std::filesystem;

namespace {

// Length of the valid UTF-8 sequence at the start of `s` that shows as itself (no C1 control, no
// invisible or direction-changing character); 0 if none.
std::size_t Utf8Length(std::string_view s) {
  const std::size_t n = platform::text::Utf8SequenceLength(s);
  return n && !platform::text::IsSteeringCharacter(s, n) ? n : 0;
}

std::string ErrnoText(int err) {
  return std::strerror(err);
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (const std::size_t n = c >= 0x80 ? Utf8Length(text.substr(i)) : 0) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    if (const std::size_t n = platform::text::Utf8SequenceLength(text.substr(i)); n > 2) {
      // A character beyond U+07FF that steers the text: its code point, "\u202e".
      const char32_t code = platform::text::CodePoint(text.substr(i), n);
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(code >> shift) & 0x0F];
      i += n;
      continue;
    }
    // Escapes one byte at a time: a newline becomes \x0a, and after a broken sequence the scan
    // resumes at its next byte. A backslash in the input is printable and stays as it is, so the
    // result cannot be decoded back unambiguously.
    out += "\\x";
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
    ++i;
  }
  return out;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  // Recognises links to the same file, but only for files that exist; otherwise the resolved names
  // below decide, so "a.rec" and "./a.rec" still match before either is created.
  if (fs::equivalent(a, b, ec) && !ec) return true;
  const fs::path ca = fs::weakly_canonical(fs::absolute(a, ec), ec);
  if (ec) return false;
  const fs::path cb = fs::weakly_canonical(fs::absolute(b, ec), ec);
  if (ec) return false;
  return ca == cb;
}

std::optional<platform::hid::Recording> LoadReplayFile(const std::string& path, std::string* error,
                                                       std::size_t max_bytes) {
  const std::string name = Printable(path);
  // error must not be null; it is written only on failure.
  auto fail = [&](const std::string& why) -> std::optional<platform::hid::Recording> {
    *error = name + ": " + why;
    return std::nullopt;
  };

  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec) return fail(ec.message());
  if (fs::is_directory(status)) return fail("is a directory, not a recording");
  // Checked before the open, since opening a FIFO for reading blocks until a writer appears.
  if (fs::is_fifo(status)) return fail("is a pipe (FIFO), not a recording file");
  if (!fs::is_regular_file(status)) return fail("is not a regular file");
  const std::uintmax_t size = fs::file_size(path, ec);
  // A failed size query is not fatal here, because the read loop enforces the same limit.
  if (!ec && size > max_bytes)
    return fail("file too large (" + std::to_string(size) + " bytes; a recording has at most " +
                std::to_string(max_bytes) + ")");

  errno = 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!in) return fail("cannot read: " + ErrnoText(errno));
  // Read no more than the limit even if the file grew since it was measured.
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, in.get());
    text.append(buffer, n);
    if (text.size() > max_bytes)
      return fail("file too large (more than " + std::to_string(max_bytes) + " bytes)");
    // A short read means end of file or an error; ferror tells them apart after the loop.
    if (n < sizeof buffer) break;
  }
  if (std::ferror(in.get())) return fail("cannot read: " + ErrnoText(errno));

  std::string why;
  auto recording = platform::hid::ParseRecording(text, &why);
  if (!recording) return fail(Printable(why));
  const std::string mismatch = device::IdentityMismatch(recording->attributes, recording->caps);
  if (!mismatch.empty()) return fail("the device line matches neither identity: " + mismatch);
  return recording;
}

}  // namespace vantor::cli
