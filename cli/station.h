// The station: every controller that arrives gets a job of its own, all at once. These are its
// parts that need no thread and no device: which controller's job starts when, the rows and
// lines the terminal shows, the summary, the log line of a controller that ended and the name of
// its recording. The station that runs them is in station_run.h.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::cli::station {

// The identity an interface arrived under.
enum class Identity { kUpgrade, kSwitch };

// The identity a path names by its ids (the dialog's path test for the upgrade identity, the same
// for the mode-switch one); nullopt for every other interface.
std::optional<Identity> IdentityOfPath(std::string_view path);

// How a controller's job ended. A switch is no end: the controller comes back under its upgrade
// identity on the same port and its job goes on there.
enum class Result { kPass, kFail, kReadFail, kCantOpen, kSwitched };

// "PASS", "FAIL", "Read Fail", "can't open" (and "switched").
std::string_view ResultText(Result result);

// Which controller's job starts when. One attachment per port (where it is plugged in): the
// interfaces of one device share a port, so they never get two jobs, and a controller that ended
// is not taken again until every interface of it was removed. Jobs start in order of arrival,
// at most `max_jobs` at once (0: no limit); a controller back from its mode switch goes first.
class Scheduler {
 public:
  explicit Scheduler(int max_jobs) : max_jobs_(max_jobs) {}

  enum class Arrival {
    kNew,       // a new attachment: it waits for its turn
    kReturned,  // a controller back from its mode switch: its job goes on first
    kSame,      // another interface of an attachment known already (or one that ended and stays)
    kRefused,   // no new controllers are taken any more
  };
  Arrival Arrived(const std::string& port, const std::string& path, Identity identity);

  enum class Removal {
    kNone,              // not an interface of a known attachment, or others of it remain
    kDropped,           // a controller that had not started yet is gone
    kGoneWhileRunning,  // its job runs on and will fail; the attachment ends with the job
    kGoneAfterEnd,      // a controller that ended was unplugged: the port is free again
    kGoneAfterSwitch,   // left for its mode switch: its return is awaited
  };
  // `port`, if given, is set to the port of the path (when known).
  Removal Removed(const std::string& path, std::string* port = nullptr);

  // The job on `port` ended. A switch waits for the controller's return; any other result
  // ends the attachment's turn (it stays until removed).
  void Ended(const std::string& port, Result result);

  // The ports whose job may start now, in order; they count as running from here.
  std::vector<std::string> Next();

  // Takes no new controllers from now on (returns still come back to their jobs).
  void StopTaking() { taking_ = false; }
  bool Taking() const { return taking_; }

  int Running() const;
  int Waiting() const { return static_cast<int>(queue_.size()); }
  // Ports whose controller left for its mode switch and has not come back.
  std::vector<std::string> AwaitingReturn() const;
  // Whether nothing runs and nothing waits for its turn (a controller awaiting its return is
  // neither).
  bool Idle() const { return Running() == 0 && queue_.empty(); }
  // The identity of the interface that was the attachment's first.
  std::optional<Identity> ArrivedAs(const std::string& port) const;

 private:
  enum class State { kWaiting, kRunning, kAwaitingReturn, kEnded };
  struct Attachment {
    State state = State::kWaiting;
    Identity arrived_as = Identity::kUpgrade;
    std::map<std::string, Identity> present;  // interfaces of it present now
    bool switched = false;                    // its job went through the switch
  };
  bool HasUpgradeInterface(const Attachment& a) const;

  int max_jobs_;
  bool taking_ = true;
  std::map<std::string, Attachment> ports_;
  std::map<std::string, std::string> port_of_path_;
  std::deque<std::string> queue_;
};

// What the terminal shows of one port.
struct Row {
  std::string port;
  std::string identity;  // "upgrade" or "mode switch", as the controller arrived
  std::string status;    // the status word, or the result
  int percent = 0;
  bool show_bar = false;  // once the transfer began
  std::string version;    // as read from the device; empty until read
};

// One row in at most `width` columns: the port in `port_width` columns (cut with "..."), the
// identity, the status, a bar of 10 to 40 columns with the percentage, the version.
std::string RenderRow(const Row& row, std::size_t port_width, int width);

// One line for a piped output: "PORT: PASS, version 0807.0605, 10.9 s".
std::string EventLine(const std::string& port, std::string_view what, const std::string& version,
                      std::optional<double> seconds);

struct Tally {
  int passed = 0;
  int failed = 0;
  std::vector<std::string> failed_ports;  // in the order they ended
};
// "3 passed, 1 failed: usb-1-1.4" or "3 passed, 0 failed".
std::string SummaryText(const Tally& tally);

// What the log says of a controller that ended.
struct LogEntry {
  std::string port;
  std::string path;        // the interface the job ended on
  std::string arrived_as;  // "upgrade" or "mode switch"
  bool switched = false;
  std::optional<std::string> version_before;
  std::optional<std::string> version_after;
  Result result = Result::kFail;
  std::string reason;  // empty unless it failed
  std::int64_t start_unix_ms = 0;
  double seconds = 0;
};

// The entry as one JSON object, without the line end.
std::string LogLine(const LogEntry& entry);

// "2026-12-15T12:30:22.123Z".
std::string IsoTimeUtc(std::int64_t unix_ms);

// The file name of a job's recording: the port made safe for a file name (only letters, digits,
// '-', '.' and '_'; every other byte becomes '_'; no leading dot; at most 100 bytes of it),
// then the start time: "usb-0000_00_14.0-1.2_20261215T123022.123Z.jsonl".
std::string RecordingName(std::string_view port, std::int64_t start_unix_ms);

}  // namespace vantor::cli::station
