/*
 * Decides which port's job may start next and builds the text a station shows, logs and names its
 * recordings by. Arrivals put a port in a queue, Next() moves it from there to running, and
 * Ended() either retires it or leaves it awaiting its return from a mode switch. Removals free the
 * port or are held over until the job has ended. The maps and the queue carry no lock of their
 * own, so calls on one scheduler must not overlap. The text functions keep no state and depend on
 * their arguments alone.
 */
#include "cli/station.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "device/path_test.h"
#include "platform/hid/jsonl.h"

namespace vantor::cli::station {
namespace {

// Names the HID interfaces of the mode-switch identity, vendor 0x0738 and product 0x2217.
constexpr std::string_view SWITCH_PATH_PATTERN = "\\\\?\\HID#VID_0738&PID_2217";

// Changes ASCII letters alone, whatever the locale, so a path in lower case such as
// "hid#vid_0738&pid_2217" can match the upper-case pattern.
std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

}  // namespace

std::optional<Identity> IdentityOfPath(std::string_view path) {
  if (IsUpgradePath(path)) return Identity::kUpgrade;
  if (Upper(path).find(SWITCH_PATH_PATTERN) != std::string::npos) return Identity::kSwitch;
  return std::nullopt;
}

std::string_view ResultText(Result result) {
  switch (result) {
    case Result::kPass:
      return "PASS";
    case Result::kFail:
      return "FAIL";
    case Result::kReadFail:
      return "Read Fail";
    case Result::kCantOpen:
      return "can't open";
    case Result::kSwitched:
      return "switched";
  }
  return "FAIL";
}

bool Scheduler::HasUpgradeInterface(const Attachment& a) const {
  return std::any_of(a.present.begin(), a.present.end(),
                     [](const auto& p) { return p.second == Identity::kUpgrade; });
}

Scheduler::Arrival Scheduler::Arrived(const std::string& port, const std::string& path,
                                      Identity identity) {
  auto it = ports_.find(port);
  if (it == ports_.end()) {
    // Nothing is recorded for a refused port, so the later removal of its path yields kNone.
    if (!taking_) return Arrival::kRefused;
    Attachment a;
    a.arrived_as = identity;
    a.present.emplace(path, identity);
    ports_.emplace(port, std::move(a));
    port_of_path_[path] = port;
    queue_.push_back(port);
    return Arrival::kNew;
  }
  Attachment& a = it->second;
  // Assignment rather than emplace: a path that is reported again takes the identity it has now.
  a.present[path] = identity;
  port_of_path_[path] = port;
  if (a.state == State::kAwaitingReturn && identity == Identity::kUpgrade) {
    // Back from the switch: its job goes on ahead of the controllers still waiting.
    a.state = State::kWaiting;
    queue_.push_front(port);
    return Arrival::kReturned;
  }
  return Arrival::kSame;
}

Scheduler::Removal Scheduler::Removed(const std::string& path, std::string* port_out) {
  const auto p = port_of_path_.find(path);
  if (p == port_of_path_.end()) return Removal::kNone;
  const std::string port = p->second;
  port_of_path_.erase(p);
  // Set before the outcome is known, so the caller learns the port even when the answer is kNone
  // because other interfaces remain.
  if (port_out) *port_out = port;
  auto it = ports_.find(port);
  if (it == ports_.end()) return Removal::kNone;
  Attachment& a = it->second;
  a.present.erase(path);
  if (!a.present.empty()) return Removal::kNone;
  switch (a.state) {
    case State::kWaiting:
      // The entry stays both in the queue and in ports_, so Next() still hands the port out and
      // its job finds out whether the controller is there.
      if (a.switched) return Removal::kNone;  // a returned controller, gone again: keep its turn
      std::erase(queue_, port);
      ports_.erase(it);
      return Removal::kDropped;
    case State::kRunning:
      // The removal of the mode-switch interface after a switch is expected; the job's end
      // tells whether it was one.
      return a.arrived_as == Identity::kSwitch && !a.switched ? Removal::kNone
                                                              : Removal::kGoneWhileRunning;
    case State::kAwaitingReturn:
      return Removal::kGoneAfterSwitch;
    case State::kEnded:
      ports_.erase(it);
      return Removal::kGoneAfterEnd;
  }
  return Removal::kNone;
}

void Scheduler::Ended(const std::string& port, Result result) {
  auto it = ports_.find(port);
  if (it == ports_.end()) return;
  Attachment& a = it->second;
  if (result == Result::kSwitched) {
    a.switched = true;
    // If the upgrade interface arrived while the switch job was running, Arrived() answered kSame
    // and queued nothing. The port must be queued here, or it would wait for a return that has
    // already happened.
    if (HasUpgradeInterface(a)) {
      // It came back before its switch job had ended.
      a.state = State::kWaiting;
      // Returned ports go to the front, so of two that are queued this way the later one starts
      // first.
      queue_.push_front(port);
    } else {
      a.state = State::kAwaitingReturn;
    }
    return;
  }
  if (a.present.empty()) {
    // Unplugged during the job: the port is free for the next controller.
    for (auto p = port_of_path_.begin(); p != port_of_path_.end();)
      p = p->second == port ? port_of_path_.erase(p) : std::next(p);
    ports_.erase(it);
    return;
  }
  // The entry is kept while interfaces remain, so a further arrival on this port is kSame and
  // starts no second job. Removed() erases it with the last interface.
  a.state = State::kEnded;
}

std::vector<std::string> Scheduler::Next() {
  std::vector<std::string> out;
  int running = Running();
  // The limit counts jobs already running: with max_jobs_ at 2, one running and three queued, one
  // port is returned and two stay queued.
  while (!queue_.empty() && (max_jobs_ <= 0 || running < max_jobs_)) {
    const std::string port = queue_.front();
    queue_.pop_front();
    // Marked at once, so a second call before the job has really begun counts it and does not
    // exceed the limit.
    ports_[port].state = State::kRunning;
    out.push_back(port);
    ++running;
  }
  return out;
}

int Scheduler::Running() const {
  return static_cast<int>(std::count_if(ports_.begin(), ports_.end(), [](const auto& p) {
    return p.second.state == State::kRunning;
  }));
}

std::vector<std::string> Scheduler::AwaitingReturn() const {
  std::vector<std::string> out;
  for (const auto& [port, a] : ports_)
    if (a.state == State::kAwaitingReturn) out.push_back(port);
  return out;
}

std::optional<Identity> Scheduler::ArrivedAs(const std::string& port) const {
  const auto it = ports_.find(port);
  if (it == ports_.end()) return std::nullopt;
  return it->second.arrived_as;
}

std::string RenderRow(const Row& row, std::size_t port_width, int width) {
  auto column = [](std::string text, std::size_t w) {
    if (text.size() > w) text.resize(w);
    text.resize(w, ' ');
    return text;
  };
  std::string port = row.port;
  // The dots count towards the width: in 12 columns a longer port keeps its first 9 characters. At
  // 3 columns or fewer there is no room for them and column() just cuts.
  if (port.size() > port_width && port_width > 3) port = port.substr(0, port_width - 3) + "...";
  port = column(port, port_width);
  const std::string version = column(row.version, 9);
  // port, identity, status, "[" bar "]", percentage, version, two spaces between columns.
  const int fixed = static_cast<int>(port_width) + 2 + 11 + 2 + 11 + 2 + 2 + 1 + 4 + 2 + 9;
  // The fixed parts take port_width + 46 columns. A width of 80 with a 12-column port leaves 22
  // for the bar; a width of 0 falls back to 10.
  const int bar_w = std::clamp(width - fixed, 10, 40);
  std::string bar(static_cast<std::size_t>(bar_w), ' ');
  std::string percent = "    ";
  if (row.show_bar) {
    const int p = std::clamp(row.percent, 0, 100);
    // The division rounds down, so the bar is full at 100 percent alone: of 22 columns, 50 percent
    // fills 11 and 99 percent fills 21.
    std::fill(bar.begin(), bar.begin() + bar_w * p / 100, '#');
    char text[8];
    std::snprintf(text, sizeof text, "%3d%%", p);
    percent = text;
  }
  std::string line = port + "  " + column(row.identity, 11) + "  " + column(row.status, 11) +
                     "  [" + bar + "] " + percent + "  " + version;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  // Needed on narrow terminals, where the bar's minimum of 10 can push the row past the width. A
  // width of 0 or less means no cut.
  if (width > 0 && static_cast<int>(line.size()) > width)
    line.resize(static_cast<std::size_t>(width));
  return line;
}

std::string EventLine(const std::string& port, std::string_view what, const std::string& version,
                      std::optional<double> seconds) {
  std::string line = port + ": " + std::string(what);
  if (!version.empty()) line += ", version " + version;
  if (seconds) {
    char text[32];
    std::snprintf(text, sizeof text, ", %.1f s", *seconds);
    line += text;
  }
  return line;
}

std::string SummaryText(const Tally& tally) {
  std::string text =
      std::to_string(tally.passed) + " passed, " + std::to_string(tally.failed) + " failed";
  // A colon introduces the first failed port and commas separate the rest; with no failed ports
  // the text ends after the counts.
  for (std::size_t i = 0; i < tally.failed_ports.size(); ++i)
    text += (i == 0 ? ": " : ", ") + tally.failed_ports[i];
  return text;
}

std::string IsoTimeUtc(std::int64_t unix_ms) {
  // The whole seconds go through the calendar conversion and the remainder is printed as
  // milliseconds: 1500 gives 1970-01-01T00:00:01.500Z.
  const std::time_t seconds = static_cast<std::time_t>(unix_ms / 1000);
  std::tm tm{};
#ifdef _WIN32
  // The Windows function takes the result first and the time second, the reverse of gmtime_r.
  gmtime_s(&tm, &seconds);
#else
  gmtime_r(&seconds, &tm);
#endif
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(unix_ms % 1000));
  return text;
}

std::string LogLine(const LogEntry& e) {
  using platform::hid::JsonQuote;
  // A version that was never read is written as a bare null, which a reader can tell from an empty
  // string.
  auto optional = [](const std::optional<std::string>& v) {
    return v ? JsonQuote(*v) : std::string("null");
  };
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", e.seconds);
  std::string line =
      "{\"port\":" + JsonQuote(e.port) + ",\"path\":" + JsonQuote(e.path) +
      ",\"arrived_as\":" + JsonQuote(e.arrived_as) +
      ",\"switched\":" + (e.switched ? "true" : "false") +
      ",\"version_before\":" + optional(e.version_before) +
      ",\"version_after\":" + optional(e.version_after) +
      ",\"result\":" + JsonQuote(ResultText(e.result)) + ",\"reason\":" + JsonQuote(e.reason) +
      ",\"start\":" + JsonQuote(IsoTimeUtc(e.start_unix_ms)) + ",\"seconds\":" + seconds + "}";
  return line;
}

std::string RecordingName(std::string_view port, std::int64_t start_unix_ms) {
  std::string name;
  // Works byte by byte, so a two-byte UTF-8 character becomes two underscores.
  for (char c : port.substr(0, 100)) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_';
    name += safe ? c : '_';
  }
  // Covers an empty port as well as a leading dot: "" becomes "_" and ".a" becomes "_.a".
  if (name.empty() || name[0] == '.') name.insert(name.begin(), '_');
  // The time without the separators a file name on Windows cannot hold.
  std::string time = IsoTimeUtc(start_unix_ms);
  std::erase(time, '-');
  std::erase(time, ':');
  return name + "_" + time + ".jsonl";
}

}  // namespace vantor::cli::station
