// What the station window shows, without any window: one tile per port (its label, identity,
// status word, bar, versions, seconds, and for a failure the reason and what to do next), the
// counters strip, the label file that names the slots of a bench, and where the log goes by
// default. The window only draws what this says.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "station/record.h"
#include "station/station.h"

namespace vantor::ui::tiles {

// What a tile looks like as a whole: its colour and symbol follow from it.
enum class TileState : std::uint8_t {
  kEmpty,    // a named slot with no controller yet, or one whose controller was unplugged
  kWaiting,  // a controller is plugged in and waits for its turn (or its return after a switch)
  kRunning,  // its job runs
  kPassed,   // PASS; stays until it is unplugged
  kFailed,   // FAIL, Read Fail, can't open; stays until it is unplugged
};

// What to do with a controller that failed: the same words wherever the station says it.
inline constexpr std::string_view kAdviceReplug = "unplug it, hold A, plug it in again";
inline constexpr std::string_view kAdvicePlugAgain = "hold A, plug it in again";
// A tile whose running job heard nothing from its controller for this long says so.
inline constexpr double kSilentAfterS = 10;

struct Tile {
  std::string port;
  std::string label;     // from the label file, else the port
  std::string identity;  // "upgrade" or "mode switch", as it arrived; empty for an empty slot
  TileState state = TileState::kEmpty;
  std::string status;  // the status word: Connected, Checking, PASS, FAIL, Read Fail, ...
  std::string symbol;  // "√" for PASS, "×" for a failure, else empty: never colour alone
  bool show_bar = false;
  int percent = 0;
  std::string percent_text;  // "42%" while the bar shows
  std::string versions;      // "0102.0304 → 0807.0605", or the one version read so far
  std::string seconds;       // "10.9 s"; empty before its job started
  std::string reason;        // a failure's reason in one line
  std::string advice;        // what to do next after a failure, or when silent
  std::string notice;        // "no answer for 12 s: unplug it, hold A, plug it in again"
  std::string detail;        // an empty slot: what became of its last controller

  // One line for a screen reader: label, status, percentage, and the reason of a failure.
  std::string AccessibleName() const;

  // The tile's lines as the window shows them, each empty when it has nothing to say:
  // "√ PASS" (the symbol, then the status word);
  std::string StatusLine() const;
  // "mode switch · 10.9 s" (the identity it arrived as, and its seconds);
  std::string ArrivalLine() const;
  // a failure's reason, what to do next on a line of its own ("→ unplug it, ..."), the notice of
  // a silent controller and what became of an empty slot's last controller.
  std::string Text() const;
};

// What an unnamed slot is called where it needs a name (for a screen reader): "Slot 3" for the
// slot at `index` 2.
std::string SlotName(int index);

// The parts that are not empty, with `between` between them.
std::string Join(const std::vector<std::string>& parts, std::string_view between);

// The tiles from `shown` on, which the window has no slots for, in one line:
// "+2 more: sim-9 PASS, sim-10 Downloading"; empty when there are none.
std::string MoreText(const std::vector<Tile>& tiles, std::size_t shown);

// The tile of one port as the station shows it now. `silent_s`: how long its job has heard
// nothing new (0 when unknown).
Tile TileOf(const station::PortView& port, const std::string& label, double silent_s = 0);
// The tile of a named slot where no controller has been yet.
Tile EmptyTile(const std::string& port, const std::string& label);

// "sim-2" before "sim-10": runs of digits compare by their value, the rest byte by byte.
bool NaturalLess(std::string_view a, std::string_view b);

// Keeps the tiles of a station in their slots: ordered by label (the port where there is none),
// never by arrival, with every labelled slot present from the start, and measures for each
// running job how long nothing changed, for the silent-controller notice.
class TileModel {
 public:
  explicit TileModel(std::map<std::string, std::string> labels = {});

  // The tiles for a snapshot taken at `now_ms` on a steady clock.
  const std::vector<Tile>& Update(const std::vector<station::PortView>& ports, std::int64_t now_ms);
  const std::vector<Tile>& tiles() const { return tiles_; }
  std::string LabelOf(const std::string& port) const;

 private:
  struct Seen {
    std::string signature;  // what the job showed last
    std::int64_t since_ms = 0;
  };
  std::map<std::string, std::string> labels_;
  std::map<std::string, Seen> seen_;
  std::vector<Tile> tiles_;
};

// The counters strip, from the records of the controllers that ended since the window opened.
struct Counters {
  int passed = 0;
  int failed = 0;
  int units = 0;                   // controllers, a retry on the port of a failure not counted
  int first_time_passed = 0;       // passed at their first attempt
  double first_time_yield = 0;     // first_time_passed / units, 0..1
  double units_per_hour = 0;       // controllers ended per hour since the window opened
  std::optional<double> median_s;  // median seconds per controller
};

// A controller that ends on a port whose last controller failed is taken as that unit tried
// again (the advice is to plug it in again): it counts in passed or failed, not as a new unit,
// and not toward the first-time yield.
Counters CountersOf(const std::vector<station::Record>& ended, double elapsed_s);
// "5 passed · 1 failed · first-time yield 83 % · 120 units/h · median 10.9 s"
std::string CountersText(const Counters& counters);

// The label file: one `port = label` per line; blank lines and lines starting with '#' are
// skipped. The file is outside input: each line that breaks a rule is reported by its number
// and left out, and the rest still count.
struct Labels {
  std::map<std::string, std::string> by_port;
  std::vector<std::string> problems;  // "line 3: no '=' between port and label"
};
inline constexpr std::size_t kMaxLabelBytes = 64;
inline constexpr std::size_t kMaxLabelFileBytes = 1 << 20;
Labels ParseLabels(std::string_view text);
// Reads and parses `path`; false with the reason when it cannot be read (or is too large).
bool LoadLabels(const std::string& path, Labels* labels, std::string* error);

// The log of a day: `station-2026-12-16.jsonl` (the UTC date of `unix_ms`) in `state_dir`.
std::string DailyLogPath(std::string_view state_dir, std::int64_t unix_ms);
// Today's log in the user's state folder for the program (platform::process::UserStateDir of
// "vantor-upgrade"), its folder made when missing; "" with the reason when there is none.
std::string DefaultLogPath(std::string* error);

// "12.3 s"
std::string SecondsText(double seconds);

}  // namespace vantor::ui::tiles
