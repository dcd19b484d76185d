// The running station: hears of arrivals and removals, starts each controller's job on a thread
// of its own (station.h decides when), shows the rows or the lines, writes the log, and says
// when to stop and with which exit status.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/station.h"
#include "platform/hid/hid.h"

namespace vantor::cli::station {

// The interfaces at one port only: listing leaves out every other interface, so a job on this
// backend opens nothing but the controller plugged in there. With `only_path`, just that one
// interface is listed until FollowPort() widens it to its whole port (the single-job --path:
// after a switch, the controller comes back on the same port under another path).
class PortBackend final : public platform::hid::Backend {
 public:
  PortBackend(platform::hid::Backend& inner, std::string port)
      : inner_(inner), port_(std::move(port)) {}
  // Only the interface at `path`; its port is learnt when it is first listed.
  static std::unique_ptr<PortBackend> OnlyPath(platform::hid::Backend& inner, std::string path) {
    auto backend = std::make_unique<PortBackend>(inner, std::string());
    backend->only_path_ = std::move(path);
    return backend;
  }

  // From now on every interface at the port of the path is listed.
  void FollowPort() {
    std::lock_guard lock(mutex_);
    only_path_.clear();
  }

  std::optional<std::vector<std::string>> ListInterfaces() override;
  std::unique_ptr<platform::hid::Handle> Open(const std::string& path,
                                              platform::hid::OpenFailure* why) override {
    return inner_.Open(path, why);
  }
  std::unique_ptr<platform::hid::Watch> WatchChanges(platform::hid::ChangeCallback cb,
                                                     std::string* why) override {
    return inner_.WatchChanges(std::move(cb), why);
  }
  std::string PortOf(const std::string& path) override;

 private:
  platform::hid::Backend& inner_;
  std::mutex mutex_;
  std::string port_;                          // guarded by mutex_
  std::string only_path_;                     // guarded by mutex_
  std::map<std::string, std::string> ports_;  // path -> port, as first asked; guarded by mutex_
};

// How one job went.
struct Outcome {
  Result result = Result::kFail;
  std::string reason;  // why it failed, in a line; empty otherwise
  std::string path;    // the interface the job opened; empty when none
  std::optional<std::string> version_before;
  std::optional<std::string> version_after;
};

// What the row of a running job shows.
struct Progress {
  int percent = 0;
  bool transfer = false;  // the transfer began: the bar is shown
  std::string status;
  std::string version;
};

// One controller's job. Run is called once, on the job's own thread; the others from any thread.
class Job {
 public:
  virtual ~Job() = default;
  virtual Outcome Run() = 0;
  virtual void Cancel() = 0;
  virtual Progress Now() const = 0;
};

// Makes the job of one controller on `backend` (only the controller's port is listed there;
// it outlives the job).
using JobFactory =
    std::function<std::unique_ptr<Job>(platform::hid::Backend& backend, bool version_only)>;

struct Settings {
  int jobs = 0;            // --jobs: most jobs at once; 0: no limit
  int count = 0;           // --count: stop after this many ended; 0: no limit
  double timeout_s = 0;    // --timeout: stop when idle and nothing arrived for this long; 0: never
  std::string log;         // --log FILE; empty: none
  std::string record_dir;  // --record-dir DIR; empty: none
  bool version_only = false;
};

enum StationExit {
  kAllPassed = 0,
  kSomeFailed = 1,
  kStationUsage = 2,
  kNoneArrived = 3,
  kLogIncomplete = 4,
};

class Station {
 public:
  // `out` gets the rows (on a terminal, redrawn in place) or one line per event; `err` the
  // complaints. `terminal`: whether `out` takes control sequences.
  Station(platform::hid::Backend& backend, Settings settings, JobFactory jobs, std::FILE* out,
          std::FILE* err, bool terminal);
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // Runs until there is nothing more to do and returns the exit status. `started` runs once
  // arrivals are heard (simulated controllers plug in there).
  int Run(const std::function<void()>& started = {});

  // From any thread: SIGINT the first time takes no new controllers and lets the running jobs
  // finish; SIGTERM (or a second SIGINT) cancels the running jobs at once. Returns whether a
  // further request would still do something here (after the first SIGINT only).
  bool Interrupt(int signal);

  // The terminal's width for the rows (80 unless told, or COLUMNS says otherwise).
  void set_columns(int columns) {
    if (columns >= 20) width_ = columns;
  }

  // Checks the settings before a run: the log can be opened for appending, the recording folder
  // is a folder. False with the reason.
  bool Prepare(std::string* error);

  struct Totals {
    int passed = 0;
    int failed = 0;
    int arrived = 0;  // attachments taken
  };
  Totals totals() const;

 private:
  struct Event;
  struct Port;
  void Post(Event event);
  void OnArrival(const std::string& path, const std::string& port, Identity identity);
  void OnRemoval(const std::string& path);
  void OnEnded(const std::string& port, Outcome outcome);
  void OnInterrupt(int signal);
  void StartJob(const std::string& port);
  void WriteLog(const LogEntry& entry);
  void Say(const std::string& port, const std::string& what, const std::string& version = {},
           std::optional<double> seconds = std::nullopt);
  void Message(const std::string& text);
  void Draw();
  void CancelAll();

  platform::hid::Backend& backend_;
  const Settings settings_;
  const JobFactory make_job_;
  std::FILE* const out_;
  std::FILE* const err_;
  const bool terminal_;
  int width_ = 80;

  std::atomic<int> sigints_{0};  // SIGINTs passed on by Interrupt
  std::mutex mutex_;             // guards events_
  std::condition_variable cv_;
  std::deque<Event> events_;

  // Everything below is the run's own thread's.
  Scheduler scheduler_;
  std::vector<std::string> order_;  // ports in the order their rows appeared
  std::map<std::string, std::unique_ptr<Port>> ports_;
  Tally tally_;
  int interrupts_ = 0;
  int signal_ = 0;  // the signal that cancelled or stopped the run
  int ended_ = 0;
  int arrived_ = 0;
  bool cancelled_ = false;
  bool log_failed_ = false;
  bool recording_failed_ = false;
  std::FILE* log_ = nullptr;
  std::size_t drawn_ = 0;  // rows on the terminal now
  mutable std::mutex totals_mutex_;
  Totals totals_;
};

}  // namespace vantor::cli::station
