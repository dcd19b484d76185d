/*
 * Converts text between UTF-8 and UTF-16 and turns system error numbers into readable UTF-8
 * messages. Both widening functions share one helper, differing in flags and in whether failure
 * reaches the caller. A conversion first measures, then fills a string of that size.
 */
#include "platform/windows/text.h"

#include <climits>

#include "platform/windows/windows_api.h"

namespace vantor::platform::windows {
namespace {

std::wstring Widen(std::string_view text, DWORD flags, bool* ok) {
  *ok = true;
  // MultiByteToWideChar fails on a length of 0, so empty text must succeed here.
  if (text.empty()) return {};
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    *ok = false;
    return {};
  }
  const int in = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(CP_UTF8, flags, text.data(), in, nullptr, 0);
  if (n <= 0) {
    *ok = false;
    return {};
  }
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  if (MultiByteToWideChar(CP_UTF8, flags, text.data(), in, out.data(), n) != n) *ok = false;
  return out;
}

}  // namespace

std::optional<std::wstring> WideFromUtf8(std::string_view text) {
  // A null character is valid UTF-8, so the strict flag alone would let it through.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  bool ok = false;
  std::wstring out = Widen(text, MB_ERR_INVALID_CHARS, &ok);
  if (!ok) return std::nullopt;
  return out;
}

std::wstring WideFromUtf8Lenient(std::string_view text) {
  bool ok = false;
  // Without the strict flag malformed bytes are replaced, not refused; other failures give an
  // empty string.
  return Widen(text, 0, &ok);
}

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int in = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), in, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, text.data(), in, out.data(), n, nullptr, nullptr) != n)
    return {};
  return out;
}

std::string SystemMessage(unsigned long error) {
  wchar_t* buffer = nullptr;
  // The system allocates the buffer and stores its address through the cast pointer, hence
  // LocalFree below.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (n > 0 && buffer) text.assign(buffer, n);
  if (buffer) LocalFree(buffer);
  // Drops the trailing line break, so error 5 reads "Access is denied. (error 5)" on one line.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
    text.pop_back();
  std::string out = text.empty() ? std::string("no text for this error") : Utf8FromWide(text);
  return out + " (error " + std::to_string(error) + ")";
}

}  // namespace vantor::platform::windows
