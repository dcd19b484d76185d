/*
 * Turns the station's port snapshots and job records into the texts, states and numbers a window
 * shows, and reads the settings behind them: port labels and the daily log's path.
 * TileModel::Update is the main path: it times how long a running port has stayed unchanged, has
 * TileOf build the tile, adds empty tiles for labelled ports without a snapshot, and sorts. Only
 * the silence timing carries over from one call to the next. Counters come separately, from the
 * list of ended records, and label files pass through LoadLabels into ParseLabels, which gathers
 * problems instead of stopping at one.
 */
#include "ui/station/tile_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "device/job_runner.h"
#include "engine/error.h"
#include "platform/process/process.h"
#include "platform/text/utf8.h"

namespace vantor::ui::tiles {
namespace {

constexpr std::string_view kPassSymbol = "\u221a";  // a check mark every dialog font has (WGL4)
constexpr std::string_view kFailSymbol = "\u00d7";  // the multiplication sign, in every font
constexpr std::string_view kArrow = " \u2192 ";

// `text` on one line: control characters (line ends included) become spaces.
std::string OneLine(std::string_view text) {
  // Replaces byte for byte, so the length stays the same and "\r\n" becomes two spaces. Bytes of
  // multi-byte UTF-8 characters are 0x80 or above and are never touched.
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
}

// An empty result means neither version is known; TileOf takes that as its cue to fall back on the
// snapshot's version.
std::string Versions(const std::optional<std::string>& before,
                     const std::optional<std::string>& after) {
  if (before && after) return *before + std::string(kArrow) + *after;
  if (after) return *after;
  if (before) return *before;
  return {};
}

// What to say of a controller that was unplugged after it ended.
std::string WhatBecameOf(const station::Record& record) {
  std::string text = "last: " + std::string(device::ResultText(record.result));
  if (record.result == device::Result::kPass) {
    if (record.version_after) text += ", " + *record.version_after;
  } else if (!record.error.text.empty()) {
    text += ": " + OneLine(record.error.text);
  }
  return text + ", " + SecondsText(record.seconds) + "; unplugged";
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A UTF-8 path as the file system's own, on every system.
std::filesystem::path PathOf(const std::string& utf8) {
  // Going through u8string makes the path class read the bytes as UTF-8. A plain std::string would
  // be read in the system's narrow encoding, which on Windows need not be UTF-8.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

bool HasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    // A tab is let through because Trim treats it as blank space around ports and labels.
    return (u < 0x20 && c != '\t') || u == 0x7f;
  });
}

// The first character of well-formed `s` that steers how text shows (a C1 control, an invisible
// or direction-changing character); 0 when there is none.
char32_t FirstSteering(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = platform::text::Utf8SequenceLength(s.substr(i));
    if (n == 0) {
      // No sequence length here: step one byte so that the loop always moves on and ends.
      ++i;
      continue;
    }
    if (platform::text::IsSteeringCharacter(s.substr(i), n))
      return platform::text::CodePoint(s.substr(i), n);
    i += n;
  }
  return 0;
}

}  // namespace

std::string SecondsText(double seconds) {
  char text[32];
  // Negative times show as "0.0 s"; 83.46 shows as "83.5 s".
  std::snprintf(text, sizeof text, "%.1f s", std::max(0.0, seconds));
  return text;
}

std::string Tile::AccessibleName() const {
  // A tile without a status, such as one from EmptyTile, is read out as "empty".
  std::string name = label + ": " + (status.empty() ? std::string("empty") : status);
  if (show_bar) name += ", " + percent_text;
  if (!reason.empty()) name += ", " + reason;
  // The notice TileOf writes already ends with advice, so the separate advice is left out when
  // there is a notice.
  if (!advice.empty() && notice.empty()) name += "; " + advice;
  if (!notice.empty()) name += "; " + notice;
  if (!detail.empty()) name += "; " + detail;
  return name;
}

std::string Join(const std::vector<std::string>& parts, std::string_view between) {
  std::string out;
  for (const std::string& p : parts) {
    // Skipping empty parts keeps separators from doubling or standing at either end, so callers
    // can pass optional fields unchecked.
    if (p.empty()) continue;
    if (!out.empty()) out += between;
    out += p;
  }
  return out;
}

std::string Tile::StatusLine() const {
  return Join({symbol, status}, " ");
}

std::string Tile::ArrivalLine() const {
  return Join({identity, seconds}, " \u00b7 ");
}

std::string Tile::Text() const {
  std::string text = reason;
  // Join drops an empty reason, so advice alone starts without a blank line.
  if (!advice.empty()) text = Join({text, "\u2192 " + advice}, "\n");
  if (!notice.empty()) text = Join({text, notice}, "; ");
  if (!detail.empty()) text = Join({text, detail}, "; ");
  return text;
}

std::string SlotName(int index) {
  return "Slot " + std::to_string(index + 1);
}

std::string MoreText(const std::vector<Tile>& tiles, std::size_t shown) {
  if (tiles.size() <= shown) return {};
  std::vector<std::string> more;
  // Each entry holds at least the space between label and status, so Join drops none and the count
  // matches the list. With 10 tiles and 8 shown, the text starts "+2 more: " and names the tiles
  // at index 8 and 9.
  for (std::size_t i = shown; i < tiles.size(); ++i)
    more.push_back(tiles[i].label + " " + tiles[i].status);
  return "+" + std::to_string(more.size()) + " more: " + Join(more, ", ");
}

Tile EmptyTile(const std::string& port, const std::string& label) {
  Tile t;
  t.port = port;
  t.label = label;
  t.state = TileState::kEmpty;
  t.detail = "waiting for a controller";
  return t;
}

// Decides in order: a port with an end record, then one that is gone without a record, then one
// that is present. The silence time matters only in the last case, and only while a job runs.
Tile TileOf(const station::PortView& v, const std::string& label, double silent_s) {
  Tile t;
  t.port = v.port;
  t.label = label.empty() ? v.port : label;
  t.identity = v.arrived_as;
  t.status = v.status;
  // A start time of 0 means there is no start to count from, so the seconds stay blank.
  if (v.start_unix_ms != 0) t.seconds = SecondsText(v.seconds);
  t.versions = v.version;

  if (v.end) {
    const station::Record& r = *v.end;
    t.versions = Versions(r.version_before, r.version_after);
    if (t.versions.empty()) t.versions = v.version;
    t.seconds = SecondsText(r.seconds);
    // A controller unplugged after it ended leaves an empty slot that says what became of it;
    // one unplugged during its job stays a failure, for that is what it is.
    if (!v.present && r.error.reason != Reason::kRemoved) {
      t.state = TileState::kEmpty;
      t.identity.clear();
      t.status = v.status;
      t.detail = WhatBecameOf(r);
      t.versions.clear();
      t.seconds.clear();
      return t;
    }
    // Once a record exists its result replaces the snapshot's status text.
    t.status = std::string(device::ResultText(r.result));
    if (r.result == device::Result::kPass) {
      t.state = TileState::kPassed;
      t.symbol = kPassSymbol;
      // A pass always shows a full bar, whatever percentage the snapshot last held; a failure
      // below keeps the point it reached.
      t.show_bar = true;
      t.percent = 100;
      t.percent_text = "100%";
    } else {
      t.state = TileState::kFailed;
      t.symbol = kFailSymbol;
      // Text() puts a line break between reason and advice, so the reason must not bring line
      // breaks of its own. Without an error text the word for the reason code stands in.
      t.reason =
          OneLine(r.error.text.empty() ? std::string(ReasonWord(r.error.reason)) : r.error.text);
      t.advice = std::string(r.error.reason == Reason::kRemoved ? kAdvicePlugAgain : kAdviceReplug);
      t.show_bar = v.show_bar;
      t.percent = std::clamp(v.percent, 0, 100);
      if (t.show_bar) t.percent_text = std::to_string(t.percent) + "%";
    }
    return t;
  }

  if (!v.present) {
    // Gone with no record yet: the controller's details are cleared, and the running flag tells
    // whether a job was cut off or had not begun.
    t.state = TileState::kEmpty;
    t.identity.clear();
    t.versions.clear();
    t.seconds.clear();
    t.detail = v.running ? "unplugged during its job" : "unplugged before its turn";
    return t;
  }
  t.state = v.running ? TileState::kRunning : TileState::kWaiting;
  t.show_bar = v.show_bar;
  t.percent = std::clamp(v.percent, 0, 100);
  if (t.show_bar) t.percent_text = std::to_string(t.percent) + "%";
  if (v.running && silent_s >= kSilentAfterS) {
    // The cast drops the fraction, so 47.9 seconds of silence reads "47 s".
    t.notice = "no answer for " + std::to_string(static_cast<long long>(silent_s)) +
               " s: " + std::string(kAdviceReplug);
  }
  return t;
}

// Orders digit runs by value and the rest by byte, so "Slot 2" comes before "Slot 10": after the
// shared "Slot " the runs are "2" and "10", and the shorter is smaller.
bool NaturalLess(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      std::size_t ei = i, ej = j;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      // Compare the values: leading zeros aside, the longer run is the larger.
      std::string_view x = a.substr(i, ei - i), y = b.substr(j, ej - j);
      while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
      while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
      // Comparing lengths and then digits avoids converting to an integer, so a run of any length
      // cannot overflow.
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
      if (ei - i != ej - j) return ei - i < ej - j;  // "01" after "1": a fixed order
      i = ei;
      j = ej;
      continue;
    }
    // Compared as unsigned because plain char is signed on some platforms, which would put UTF-8
    // bytes before ASCII there.
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  // At least one string is used up here, so the one with less left comes first. Equal strings give
  // false, as sorting requires.
  return a.size() - i < b.size() - j;
}

TileModel::TileModel(std::map<std::string, std::string> labels) : labels_(std::move(labels)) {}

std::string TileModel::LabelOf(const std::string& port) const {
  const auto it = labels_.find(port);
  return it == labels_.end() ? port : it->second;
}

// Rebuilds the whole list on each call and returns a reference to the member, so the next call
// overwrites what a caller still holds; copy it to keep it.
const std::vector<Tile>& TileModel::Update(const std::vector<station::PortView>& ports,
                                           std::int64_t now_ms) {
  tiles_.clear();
  tiles_.reserve(ports.size() + labels_.size());
  std::map<std::string, bool> shown;
  for (const station::PortView& v : ports) {
    double silent_s = 0;
    if (v.running && !v.end) {
      // The separator keeps neighbouring fields from running together. The flag's literals are
      // split because "\x1f1" would be read as one longer hex escape.
      const std::string signature = v.status + '\x1f' + std::to_string(v.percent) + '\x1f' +
                                    v.version +
                                    (v.show_bar ? "\x1f"
                                                  "1"
                                                : "\x1f"
                                                  "0");
      Seen& seen = seen_[v.port];
      // A change in status, percentage, version or bar restarts the clock; 0 marks an entry whose
      // clock has not started. With a last change at 10000 ms and now at 55000 ms, the silence is
      // 45.0 s.
      if (seen.signature != signature || seen.since_ms == 0) {
        seen.signature = signature;
        seen.since_ms = now_ms;
      }
      silent_s = static_cast<double>(now_ms - seen.since_ms) / 1000.0;
    } else {
      // Forgetting the port when no job runs on it lets its next job start with a fresh clock,
      // even if its first signature equals the old one.
      seen_.erase(v.port);
    }
    tiles_.push_back(TileOf(v, LabelOf(v.port), silent_s));
    shown[v.port] = true;
  }
  for (const auto& [port, label] : labels_)
    if (!shown.count(port)) tiles_.push_back(EmptyTile(port, label));
  // Sorting by label, then by port, keeps tiles with the same label in a fixed order between
  // refreshes.
  std::stable_sort(tiles_.begin(), tiles_.end(), [](const Tile& a, const Tile& b) {
    if (a.label != b.label) return NaturalLess(a.label, b.label);
    return NaturalLess(a.port, b.port);
  });
  return tiles_;
}

// Expects records in the order they ended, since a record right after a failure on the same port
// counts as a retry. Fail, pass, pass on one port gives 2 passed and 1 failed, but 2 units with 1
// passed first time: a yield of 0.5.
Counters CountersOf(const std::vector<station::Record>& ended, double elapsed_s) {
  Counters c;
  std::map<std::string, bool> last_failed;  // by port: whether its last controller failed
  std::vector<double> seconds;
  seconds.reserve(ended.size());
  for (const station::Record& r : ended) {
    const bool passed = r.result == device::Result::kPass;
    // A port seen for the first time gets false here, so its first record is never a retry. The
    // old value must be read before the next lines overwrite it.
    bool& failed_before = last_failed[r.port];
    const bool retry = failed_before;
    failed_before = !passed;
    (passed ? c.passed : c.failed) += 1;
    if (!retry) {
      ++c.units;
      if (passed) ++c.first_time_passed;
    }
    seconds.push_back(r.seconds);
  }
  if (c.units > 0) c.first_time_yield = static_cast<double>(c.first_time_passed) / c.units;
  // Counts every ended job, retries included, unlike the yield: 3 records in 1800 s give 6 per
  // hour.
  if (elapsed_s > 0) c.units_per_hour = (c.passed + c.failed) * 3600.0 / elapsed_s;
  if (!seconds.empty()) {
    std::sort(seconds.begin(), seconds.end());
    const std::size_t n = seconds.size();
    // An even count averages the two middle values: 10, 20, 30 and 40 give 25. Without records the
    // median stays unset and CountersText prints a dash.
    c.median_s = n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
  }
  return c;
}

std::string CountersText(const Counters& c) {
  char text[200];
  const std::string dot = " \u00b7 ";
  std::string s = std::to_string(c.passed) + " passed" + dot + std::to_string(c.failed) +
                  " failed" + dot + "first-time yield ";
  if (c.units > 0) {
    std::snprintf(text, sizeof text, "%.0f %%", c.first_time_yield * 100);
    s += text;
  } else {
    s += "\u2013";
  }
  std::snprintf(text, sizeof text, "%.0f units/h", c.units_per_hour);
  s += dot + text + dot + "median ";
  s += c.median_s ? SecondsText(*c.median_s) : std::string("\u2013");
  return s;
}

// A faulty line adds a problem with its line number and is skipped, while the other lines still
// count.
Labels ParseLabels(std::string_view text) {
  Labels out;
  std::map<std::string, int> first_line;
  // Left in place, the mark would become part of the first port's name, or hide a leading '#'.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte-order mark
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Blank and comment lines count too, so the numbers match what an editor shows.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string at = "line " + std::to_string(number) + ": ";
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    // Must come before FirstSteering, which expects well-formed UTF-8.
    if (!platform::text::ValidUtf8(trimmed)) {
      out.problems.push_back(at + "not UTF-8 text");
      continue;
    }
    if (HasControl(trimmed)) {
      out.problems.push_back(at + "a control character");
      continue;
    }
    if (const char32_t c = FirstSteering(trimmed)) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      out.problems.push_back(at + "a character that hides or reorders text (" + code + ")");
      continue;
    }
    // The first '=' splits the line, so a label may hold one but a port may not: "a=b=c" names
    // port "a" with label "b=c".
    const std::size_t eq = trimmed.find('=');
    if (eq == std::string_view::npos) {
      out.problems.push_back(at + "no '=' between port and label");
      continue;
    }
    const std::string port(Trim(trimmed.substr(0, eq)));
    const std::string label(Trim(trimmed.substr(eq + 1)));
    if (port.empty()) {
      out.problems.push_back(at + "no port before '='");
      continue;
    }
    if (label.empty()) {
      out.problems.push_back(at + "no label after '='");
      continue;
    }
    // The limit is in bytes, so a label with accented letters reaches it with fewer characters.
    if (label.size() > kMaxLabelBytes) {
      out.problems.push_back(at + "a label longer than " + std::to_string(kMaxLabelBytes) +
                             " bytes");
      continue;
    }
    // The first valid line for a port wins. Lines rejected above never get here, so they do not
    // claim the port.
    const auto [it, added] = first_line.emplace(port, number);
    if (!added) {
      out.problems.push_back(at + "port " + port + " was named on line " +
                             std::to_string(it->second) + " already");
      continue;
    }
    out.by_port.emplace(port, label);
  }
  return out;
}

// False means the file as a whole could not be used, and *labels is then left unchanged. Faulty
// lines still give true, with their problems in *labels.
bool LoadLabels(const std::string& path, Labels* labels, std::string* error) {
  std::error_code ec;
  const std::filesystem::path p = PathOf(path);
  const auto size = std::filesystem::file_size(p, ec);
  if (ec) {
    *error = "the label file " + path + " cannot be read: " + ec.message();
    return false;
  }
  // Checked before reading, so that an oversized file is not loaded into memory.
  if (size > kMaxLabelFileBytes) {
    *error = "the label file " + path + " is larger than 1 MiB";
    return false;
  }
  std::ifstream in(p, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened shows here, with the fail bit set and the end-of-file bit
  // clear.
  if (!in.good() && !in.eof()) {
    *error = "the label file " + path + " cannot be read";
    return false;
  }
  *labels = ParseLabels(text);
  return true;
}

// The first ten characters of the ISO time are the date, in UTC, so the name changes at midnight
// UTC and not at local midnight.
std::string DailyLogPath(std::string_view state_dir, std::int64_t unix_ms) {
  return platform::process::PathInFolder(
      state_dir, "station-" + platform::process::IsoTimeUtc(unix_ms).substr(0, 10) + ".jsonl");
}

// An empty result means failure, with the reason in *error. The folder must exist before the day's
// file can be made in it.
std::string DefaultLogPath(std::string* error) {
  const std::string dir = platform::process::UserStateDir("vantor-upgrade");
  if (dir.empty()) {
    *error = "there is no state folder for the log (no XDG_STATE_HOME, HOME or LOCALAPPDATA)";
    return {};
  }
  // The log names this machine's controllers, where they were plugged in and by whom: the
  // folder and the day's file are made for the user alone.
  std::error_code ec;
  // True only when the folder was newly made, so an existing folder keeps its permissions. Either
  // call reports failure through ec, which is tested once below.
  if (std::filesystem::create_directories(PathOf(dir), ec))
    std::filesystem::permissions(PathOf(dir), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
  if (ec) {
    *error = "the log folder " + dir + " cannot be made: " + ec.message();
    return {};
  }
  const std::string path = DailyLogPath(dir, platform::process::UnixMsNow());
  // A file that is there already (an earlier run of the day) is appended to as it is.
  if (std::FILE* made = platform::process::CreateNewFile(path, true)) std::fclose(made);
  return path;
}

}  // namespace vantor::ui::tiles
