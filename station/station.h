// The station: every controller that arrives gets a job of its own on a thread of its own, all
// at once, once per attachment. It hears of arrivals and removals, starts the jobs when the
// scheduler says, keeps each port's backend stack and recording, writes the log (and the
// journal), and tells an observer what happens. It does no input or output of its own beyond
// its files: the terminal and the window are views of it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/job_runner.h"
#include "platform/hid/hid.h"
#include "platform/process/process.h"
#include "platform/time/clock.h"
#include "station/record.h"
#include "station/scheduler.h"

namespace vantor::station {

// One controller's job. Run is called once, on the job's own thread; the others from any thread.
class PortJob {
 public:
  virtual ~PortJob() = default;
  virtual device::JobOutcome Run() = 0;
  virtual void Cancel() = 0;
  virtual JobView Now() const = 0;
  // What the job runs without that was asked of it (its recording); empty: nothing.
  virtual std::string SetupProblem() const { return {}; }
};

// Makes the job of one controller from its setup: the bus, its port (and the interface adopted
// into it), its recording, its read limit and its diagnostics.
using JobFactory = std::function<std::unique_ptr<PortJob>(device::JobSetup setup)>;

// Each job's debug lines, with the port it runs on; from the job's thread.
using DebugLines = std::function<void(const std::string& port, std::string_view line)>;

// The engine's job: a device::JobSession of its own, so jobs on different controllers share
// nothing. Every job paces its own controller on a thread of its own: a spin to the exact end of
// each pause would cost every running job a share of a processor, so without a clock in the
// setup the pauses are on the real clock and end at their wake-up instead, never early.
std::unique_ptr<PortJob> MakeEngineJob(device::JobSetup setup);

struct Settings {
  int jobs = 0;            // most jobs at once; 0: no limit
  int count = 0;           // stop after this many ended; 0: no limit
  double timeout_s = 0;    // a job fails when its controller sends nothing for this long, and the
                           // run stops when idle and nothing arrived for this long; 0: never
  std::string log;         // the JSON-lines log; empty: none
  std::string record_dir;  // one recording per job here; empty: none
  bool journal = false;    // each record also goes to the system's journal
  int tick_ms = 0;         // the observer's OnTick period; 0: never
  RunInfo run;             // who writes the records
  DebugLines debug;        // the jobs' debug lines; empty: dropped
};

// What one port shows now.
struct PortView {
  std::string port;
  std::string arrived_as;  // "upgrade" or "mode switch"
  std::string status;      // the status word while it runs, else what became of it
  int percent = 0;
  bool show_bar = false;
  std::string version;  // as read from the device; empty until read
  bool running = false;
  bool present = true;             // false once every interface of it was removed
  std::optional<Record> end;       // set once its controller ended (PASS, FAIL, ...)
  std::int64_t start_unix_ms = 0;  // 0 until its first job started
  double seconds = 0;              // since its first job started, or its whole time once ended
};

// What happened at a port, for observers that tell it as events.
enum class PortEvent {
  kArrived,          // a new attachment
  kReturned,         // back from its mode switch, under its upgrade identity
  kStarted,          // its job started
  kSwitching,        // its job sent it into its upgrade mode; its return is awaited
  kGone,             // unplugged after it ended: the port is free again
  kGoneBeforeTurn,   // unplugged before its job started
  kGoneWhileRunning  // unplugged during its job, which will fail
};

// Told of the station, on the station's thread.
class Observer {
 public:
  virtual ~Observer() = default;
  virtual void OnPortChanged(const PortView& /*port*/, PortEvent /*event*/) {}
  // A controller ended; its record was written to the log (and the journal) before this call.
  virtual void OnPortEnded(const PortView& /*port*/, const Record& /*record*/) {}
  // Something the user should know that is no port's: the log or a recording cannot be written.
  virtual void OnProblem(const std::string& /*text*/) {}
  virtual void OnTick() {}
};

// How the run went.
struct RunEnd {
  int arrived = 0;  // attachments taken
  int passed = 0;
  int failed = 0;
  std::vector<std::string> failed_ports;  // in the order they ended
  bool timed_out = false;                 // nothing arrived for the time-out
  bool cancelled = false;                 // CancelAll ended the run
  bool log_failed = false;                // a record could not be written completely (to the
                                          // log, or to the journal)
  bool recording_failed = false;          // a recording could not be written completely
  std::string error;                      // why the run could not start (Prepare)
};

// The exit status of a run, whoever ran it (the terminal tool's one controller or its station, the
// station window): 128 + the signal when cancelled (SIGINT when no signal is known); 3 when no
// controller ended (none could be opened, none arrived within the time-out, or the run was
// stopped before any); 1 when a controller failed, whatever became of the log; 4 when all passed
// but the log or a recording is incomplete; 0 otherwise.
int ExitStatus(const RunEnd& end, int signal = 0);

class Station {
 public:
  // `backend` is the whole bus; it outlives the station.
  Station(platform::hid::Backend& backend, Settings settings, JobFactory jobs = {});
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // Who is told of the station from now on (set it before the run starts).
  void SetObserver(Observer* observer) { observer_ = observer; }

  // Checks the settings before a run: the log can be opened for appending, the recording folder
  // is a folder. False with the reason.
  bool Prepare(std::string* error);

  // Runs the station on the calling thread until there is nothing more to do. `started` runs
  // once arrivals are heard (simulated controllers plug in there).
  RunEnd Run(const std::function<void()>& started = {});
  // The same on a thread of the station's own; Wait returns its end.
  void Start(std::function<void()> started = {});
  RunEnd Wait();

  // From any thread: takes no new controllers from now on; the running jobs finish (and the
  // run ends when they have).
  void StopTaking();
  // From any thread: cancels the running jobs at once and ends the run; each cancelled
  // controller ends FAIL with the reason "cancelled".
  void CancelAll();

  // From any thread: every port, in the order they first appeared.
  std::vector<PortView> Snapshot() const;
  // From any thread: jobs running now.
  int Running() const { return running_.load(); }

 private:
  struct Event;
  struct Port;
  void Post(Event event);
  // Starts hearing of arrivals and removals, and takes the controllers attached already.
  std::unique_ptr<platform::hid::Watch> Watch();
  void Handle(Event& event);
  // Ends as FAIL the controllers that left for their switch and did not come back.
  void EndAwaitingReturns();
  void OnArrival(const std::string& path, const std::string& told_port, device::Identity identity);
  // The port awaiting the return of the controller that arrived at `path`, when the system told
  // no place for it; empty otherwise.
  std::string ReturnedFromSwitch(const std::string& path, const std::string& port,
                                 device::Identity identity);
  void OnRemoval(const std::string& path);
  void OnEnded(const std::string& port, device::JobOutcome outcome);
  void StartJob(const std::string& port);
  void End(Port& p, Record record);
  void WriteRecord(const Record& record);
  void CancelJobs();
  PortView ViewOf(const Port& p) const;
  void Changed(const Port& p, PortEvent event);
  void Problem(const std::string& text);

  platform::hid::Backend& backend_;
  const Settings settings_;
  const JobFactory make_job_;
  Observer* observer_ = nullptr;

  std::mutex mutex_;  // guards events_
  std::condition_variable cv_;
  std::deque<Event> events_;
  std::atomic<int> running_{0};
  std::thread thread_;
  std::function<void()> started_;
  RunEnd thread_end_;

  // The ports; changed on the run's thread only, under ports_mutex_ so Snapshot can read them.
  mutable std::mutex ports_mutex_;
  std::vector<std::string> order_;  // ports in the order they first appeared
  std::map<std::string, std::unique_ptr<Port>> ports_;

  // Everything below is the run's own thread's.
  Scheduler scheduler_;
  // Ports whose controller came back from its mode switch as an interface that told no place of
  // its own: the path it came back as.
  std::map<std::string, std::string> adopted_;
  platform::process::LineFile log_;
  RunEnd end_;
  int ended_ = 0;
  bool cancelled_ = false;
  std::chrono::steady_clock::time_point last_activity_;
  bool journal_failed_ = false;
};

}  // namespace vantor::station
