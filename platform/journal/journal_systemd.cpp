// The systemd journal through libsystemd: sd_journal_sendv writes one datagram (or, for a large
// entry, a sealed memory file) to journald's socket. It frames a value holding a line feed with
// its length, so such a value never splits into fields of its own; the field names are checked
// here, because journald silently drops a field with a bad name instead of refusing the entry.
#include <sys/stat.h>
#include <sys/uio.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "platform/journal/journal.h"

namespace vantor::platform::journal {
namespace {

// Where journald takes native entries; libsystemd sends to this path and, when it is missing,
// drops the entry and reports success.
constexpr const char* kJournalSocket = "/run/systemd/journal/socket";
constexpr std::size_t kMaxNameLength = 64;

// The name as it can be shown in a sentence: quoted, bytes outside printable ASCII as \xNN.
std::string Quoted(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f || c == '"' || c == '\\') {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Empty when `name` is a field name an entry may carry; otherwise what is wrong with it.
std::string NameProblem(std::string_view name) {
  if (name.empty()) return "is empty";
  if (name.size() > kMaxNameLength) {
    return "is longer than " + std::to_string(kMaxNameLength) + " characters";
  }
  if (name.front() == '_') return "starts with '_' (the journal's own fields do)";
  if (name.front() >= '0' && name.front() <= '9') return "starts with a digit";
  for (const char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
      return "holds a character other than A-Z, 0-9 and '_'";
    }
  }
  return {};
}

// Parses "DEVICE:INODE", two decimal numbers, as systemd writes JOURNAL_STREAM.
bool ParseStream(std::string_view text, unsigned long long* device, unsigned long long* inode) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const auto number = [](std::string_view part, unsigned long long* out) {
    const char* end = part.data() + part.size();
    const auto [ptr, error] = std::from_chars(part.data(), end, *out);
    return !part.empty() && error == std::errc() && ptr == end;
  };
  return number(text.substr(0, colon), device) && number(text.substr(colon + 1), inode);
}

bool IsStream(int fd, unsigned long long device, unsigned long long inode) {
  struct stat st {};
  return fstat(fd, &st) == 0 && static_cast<unsigned long long>(st.st_dev) == device &&
         static_cast<unsigned long long>(st.st_ino) == inode;
}

}  // namespace

bool UnderSystemd() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  unsigned long long device = 0;
  unsigned long long inode = 0;
  if (!stream || !ParseStream(stream, &device, &inode)) return false;
  return IsStream(STDERR_FILENO, device, inode) || IsStream(STDOUT_FILENO, device, inode);
}

bool Send(const std::vector<Field>& fields, std::string* why) {
  const auto fail = [why](std::string reason) {
    if (why) *why = std::move(reason);
    return false;
  };
  bool has_message = false;
  for (const Field& field : fields) {
    if (const std::string problem = NameProblem(field.name); !problem.empty()) {
      return fail("the journal field name " + Quoted(field.name) + " " + problem);
    }
    has_message = has_message || field.name == "MESSAGE";
  }
  if (!has_message) return fail("the journal entry has no MESSAGE field");

  struct stat st {};
  if (stat(kJournalSocket, &st) != 0 || !S_ISSOCK(st.st_mode)) {
    return fail(std::string("no systemd journal on this system: ") + kJournalSocket +
                " is missing (journald does not run)");
  }

  // "NAME=value" for each field; the value's bytes as they are.
  std::vector<std::string> items;
  items.reserve(fields.size());
  std::vector<iovec> parts;
  parts.reserve(fields.size());
  for (const Field& field : fields) {
    items.push_back(field.name + "=" + field.value);
  }
  for (std::string& item : items) parts.push_back(iovec{item.data(), item.size()});
  const int result = sd_journal_sendv(parts.data(), static_cast<int>(parts.size()));
  if (result < 0) {
    return fail("the systemd journal did not take the entry: " +
                std::generic_category().message(-result));
  }
  return true;
}

}  // namespace vantor::platform::journal
