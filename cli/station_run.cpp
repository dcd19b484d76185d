/*
 * Runs the station as an event loop. Device changes, job threads and interrupt requests put events
 * in a queue under mutex_, and the thread inside Run takes them out in batches, so the scheduler,
 * rows, tally and log are touched by that one thread and need no lock. An arrival the scheduler
 * accepts leads to StartJob, which stacks the backends the job runs on and gives it a thread; the
 * kEnded event from that thread leads to OnEnded, which joins it, takes the stack apart and
 * settles the result. A controller that switches mode goes through this twice under one log entry.
 * The loop ends only while the scheduler is idle, and the tally then becomes the exit status.
 */
#include "cli/station_run.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "cli/files.h"
#include "platform/hid/read_limit.h"
#include "platform/hid/record.h"
#include "platform/time/debug_output.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vantor::cli::station {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Makes what was written to `file` reach the disk, so a line stays whole whatever happens to
// the process or the machine afterwards.
bool FlushToDisk(std::FILE* file) {
  // The stdio buffer must be handed to the system first, because the sync below covers only what
  // the system already holds.
  if (std::fflush(file) != 0) return false;
#ifdef _WIN32
  return _commit(_fileno(file)) == 0;
#else
  return ::fsync(::fileno(file)) == 0;
#endif
}

// Wall-clock time, for log entries and recording names. Durations use SteadyClock instead, so
// setting the clock during a job does not change them.
std::int64_t UnixMsNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

const char* IdentityName(Identity identity) {
  return identity == Identity::kSwitch ? "mode switch" : "upgrade";
}

// Interface paths name the same interface whatever the case of their letters (Windows lists
// them in one case and notifies in another); so do ports, which may be such paths.
bool SamePath(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal takes the length from a alone and would read
  // past a shorter b. Only A to Z are folded, by adding 32 ('A' 65 becomes 'a' 97); all other
  // bytes must match exactly.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

int Columns() {
  if (const char* columns = std::getenv("COLUMNS")) {
    // atoi gives 0 for text that is no number, so the range check also sends that to the default
    // of 80.
    const int n = std::atoi(columns);
    if (n >= 20 && n <= 1000) return n;
  }
  return 80;
}

}  // namespace

// Filters the inner listing by path or by port. A failed listing stays nullopt, which callers can
// tell from an empty list, meaning that nothing is plugged in here.
std::optional<std::vector<std::string>> PortBackend::ListInterfaces() {
  auto list = inner_.ListInterfaces();
  if (!list) return list;
  std::string only;
  std::string port;
  {
    // Both values are copied and the lock is dropped before the loop, since PortOf takes the same
    // mutex and std::mutex cannot be locked twice by one thread.
    std::lock_guard lock(mutex_);
    only = only_path_;
    port = port_;
  }
  std::vector<std::string> mine;
  for (std::string& path : *list) {
    // Ports are compared as paths are: a backend whose port is the interface's own path may
    // give it in the case it was asked in.
    if (only.empty() ? SamePath(PortOf(path), port) : SamePath(path, only)) {
      if (!only.empty() && port.empty()) {
        // Asked while the interface is there; the controller comes back there after a switch.
        std::string learnt = PortOf(path);
        // Kept so that after FollowPort() clears only_path_, the next listing has a port to
        // compare with.
        std::lock_guard lock(mutex_);
        port_ = std::move(learnt);
      }
      mine.push_back(std::move(path));
    }
  }
  return mine;
}

// Answers from the cache when it can, so a path keeps the port first found for it even once its
// interface is gone. The inner backend is asked without the lock; if two threads ask at once,
// emplace keeps the first answer stored.
std::string PortBackend::PortOf(const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    if (const auto it = ports_.find(path); it != ports_.end()) return it->second;
  }
  std::string port = inner_.PortOf(path);
  std::lock_guard lock(mutex_);
  ports_.emplace(path, port);
  return port;
}

// The kind decides which fields are filled: an arrival has path, port and identity; a removal has
// path and identity but no port; an end has port and outcome; an interrupt has only the signal.
struct Station::Event {
  enum class Kind { kArrival, kRemoval, kEnded, kInterrupt } kind = Kind::kArrival;
  int signal = 0;
  std::string path;
  std::string port;
  Identity identity = Identity::kUpgrade;
  Outcome outcome;
};

// A port's row, and the job running there with the backends it runs on.
struct Station::Port {
  Row row;
  LogEntry entry;  // filled in as the attachment goes on
  // Set together with entry.start_unix_ms; the seconds in the log are measured from here.
  SteadyClock::time_point started;
  bool running = false;
  std::unique_ptr<PortBackend> port_backend;
  std::unique_ptr<platform::hid::RecordingBackend> recorder;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> record_file{nullptr, &std::fclose};
  std::string record_name;
  std::unique_ptr<platform::hid::ReadLimitBackend> read_limit;
  // Declared after the backends, so that it is destroyed before them.
  std::unique_ptr<Job> job;
  std::thread thread;
};

// The scheduler reads settings_.jobs from the member, as the parameter has been moved from by
// then. This relies on settings_ being declared before scheduler_.
Station::Station(platform::hid::Backend& backend, Settings settings, JobFactory jobs,
                 std::FILE* out, std::FILE* err, bool terminal)
    : backend_(backend),
      settings_(std::move(settings)),
      make_job_(std::move(jobs)),
      out_(out),
      err_(err),
      terminal_(terminal),
      width_(Columns()),
      scheduler_(settings_.jobs) {}

// Cancelling comes first, or the joins would wait for the jobs to finish on their own. The joins
// must come before the members go, since a job thread's last act is to post into events_. The log
// is still open here only if Run did not get to close it.
Station::~Station() {
  CancelAll();
  for (auto& [port, p] : ports_)
    if (p->thread.joinable()) p->thread.join();
  if (log_) std::fclose(log_);
}

// May be called ahead of Run, which calls it again; a log that is already open is then kept
// instead of being opened a second time.
bool Station::Prepare(std::string* error) {
  if (!settings_.record_dir.empty()) {
    // With an error_code, is_directory does not throw, and a path that cannot be examined counts
    // as not a folder.
    std::error_code ec;
    if (!std::filesystem::is_directory(settings_.record_dir, ec)) {
      *error = "--record-dir " + Printable(settings_.record_dir) + ": not a folder";
      return false;
    }
  }
  if (!settings_.log.empty() && !log_) {
    errno = 0;
    // Appended, in binary: lines end in \n on every system, earlier runs' lines stay.
    log_ = std::fopen(settings_.log.c_str(), "ab");
    if (!log_) {
      *error = "cannot write the log " + Printable(settings_.log) + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

void Station::Post(Event event) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  // Notified after the lock is released, so the woken thread can take it at once.
  cv_.notify_all();
}

bool Station::Interrupt(int signal) {
  // In line with the arrivals: one that comes after a Ctrl-C is not taken.
  Event e;
  e.kind = Event::Kind::kInterrupt;
  e.signal = signal;
  Post(std::move(e));
  // Answered on the caller's thread without waiting for the loop, hence the atomic counter.
  // fetch_add gives the value before adding, so only the first SIGINT returns true; other signals
  // are not counted.
  return signal == SIGINT && sigints_.fetch_add(1) == 0;
}

void Station::OnInterrupt(int signal) {
  ++interrupts_;
  // Keeps the signal for the exit status. A later SIGTERM replaces an earlier SIGINT, giving 128 +
  // 15 = 143 instead of 130, but a later SIGINT never replaces a SIGTERM.
  if (signal_ == 0 || signal != SIGINT) signal_ = signal;
  if (signal == SIGINT && interrupts_ == 1) {
    // Already false when --count was reached; there is then nothing left to stop, and no message
    // is shown.
    if (scheduler_.Taking()) {
      scheduler_.StopTaking();
      Message(scheduler_.Running() > 0
                  ? "Ctrl-C: no new controllers are taken; the running jobs finish (a flash cut "
                    "in half leaves a controller that must be plugged in again). Ctrl-C again "
                    "cancels them."
                  : "Ctrl-C: no new controllers are taken.");
    }
  } else if (!cancelled_) {
    // Set once, so further signals do nothing. The loop starts no more jobs from here on, but goes
    // on running until the cancelled ones have reported their end.
    cancelled_ = true;
    scheduler_.StopTaking();
    CancelAll();
  }
}

// May be called from another thread, so it reads a copy with its own mutex; arrived_ and tally_
// belong to the run's thread.
Station::Totals Station::totals() const {
  std::lock_guard lock(totals_mutex_);
  return totals_;
}

void Station::Say(const std::string& port, const std::string& what, const std::string& version,
                  std::optional<double> seconds) {
  if (terminal_) return;  // the rows show it
  const std::string line = EventLine(Printable(port), what, version, seconds);
  std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
}

void Station::Message(const std::string& text) {
  if (terminal_ && drawn_ > 0) {
    // Above the rows: take them away, write the line, draw them again below it.
    std::fprintf(out_, "\033[%zuA\r\033[J", drawn_);
    // With zero, the Draw below starts at the cursor under the message instead of moving up over
    // it.
    drawn_ = 0;
  }
  std::fprintf(out_, "%s\n", text.c_str());
  if (terminal_) Draw();
  std::fflush(out_);
}

// Redraws in place by moving up over the rows drawn last time. order_ only grows at its end, so
// each port keeps its line: with 2 rows drawn and 3 ports, the cursor goes up 2, two rows are
// rewritten and the third lands on a fresh line.
void Station::Draw() {
  if (!terminal_) return;
  std::size_t port_width = 4;
  for (const std::string& port : order_)
    port_width = std::max(port_width, std::min<std::size_t>(Printable(port).size(), 40));
  std::string text;
  if (drawn_ > 0) text += "\033[" + std::to_string(drawn_) + "A";
  for (const std::string& port : order_) {
    Port& p = *ports_.at(port);
    // A copy takes the running job's live progress, so the stored row stays as the handlers left
    // it. An empty status or version from the job leaves the stored one showing.
    Row row = p.row;
    row.port = Printable(port);
    if (p.running && p.job) {
      const Progress now = p.job->Now();
      row.percent = now.percent;
      row.show_bar = now.transfer;
      if (!now.status.empty()) row.status = now.status;
      if (!now.version.empty()) row.version = now.version;
    }
    // One column is left free: a line that wrapped would take two screen lines, and the next move
    // up would stop short.
    text += "\r\033[K" + RenderRow(row, port_width, width_ - 1) + "\n";
  }
  drawn_ = order_.size();
  std::fputs(text.c_str(), out_);
  std::fflush(out_);
}

void Station::WriteLog(const LogEntry& entry) {
  if (!log_) return;
  const std::string line = LogLine(entry) + "\n";
  errno = 0;
  const bool ok =
      std::fwrite(line.data(), 1, line.size(), log_) == line.size() && FlushToDisk(log_);
  if (ok) return;
  // Saved before clearerr and Message, which may change errno.
  const int err = errno;
  // Clears the stream's error so that later entries are still tried. The user is told of the first
  // failure only, but log_failed_ stays set for the exit status.
  std::clearerr(log_);
  if (!log_failed_)
    Message("vantor-flash: the log " + Printable(settings_.log) + " could not be written: " +
            (err ? std::strerror(err) : "write error") + "; the jobs go on");
  log_failed_ = true;
}

// Records an attachment but starts nothing; the loop asks the scheduler for that afterwards. A new
// attachment resets the port's row and entry, while a return after a switch keeps the entry, so
// the start time and first version carry over.
void Station::OnArrival(const std::string& path, const std::string& port, Identity identity) {
  const Scheduler::Arrival arrival = scheduler_.Arrived(port, path, identity);
  if (arrival == Scheduler::Arrival::kRefused || arrival == Scheduler::Arrival::kSame) return;
  auto& slot = ports_[port];
  // An empty slot was just made by operator[], so this port has no row yet. Later attachments
  // reuse the same row.
  if (!slot) {
    slot = std::make_unique<Port>();
    order_.push_back(port);
  }
  Port& p = *slot;
  if (arrival == Scheduler::Arrival::kNew) {
    ++arrived_;
    {
      std::lock_guard lock(totals_mutex_);
      totals_.arrived = arrived_;
    }
    p.row = Row{port, IdentityName(identity), "Connected", 0, false, ""};
    p.entry = LogEntry{};
    p.entry.port = port;
    p.entry.arrived_as = IdentityName(identity);
    // Zero means that no job has started yet; StartJob fills in the time for the first job and
    // leaves it alone for the second.
    p.entry.start_unix_ms = 0;
    Say(port, std::string("Connected, ") + IdentityName(identity));
  } else {
    p.row.status = "Connected";
    Say(port, "back in its upgrade mode");
  }
}

// A removal event brings only a path, so the scheduler supplies the port. Leaving for a mode
// switch is expected and does not touch the row.
void Station::OnRemoval(const std::string& path) {
  std::string port;
  const Scheduler::Removal removal = scheduler_.Removed(path, &port);
  if (removal == Scheduler::Removal::kNone || removal == Scheduler::Removal::kGoneAfterSwitch)
    return;
  const auto it = ports_.find(port);
  if (it == ports_.end()) return;
  if (removal == Scheduler::Removal::kGoneAfterEnd) {
    it->second->row.status = "Disconnected";
    it->second->row.show_bar = false;
    Say(port, "Disconnected");
  } else if (removal == Scheduler::Removal::kDropped) {
    it->second->row.status = "Disconnected";
    Say(port, "Disconnected before its turn");
  } else {
    // Its job sees the device gone and ends with FAIL by itself.
    it->second->row.status = "Disconnected";
  }
}

// Builds the chain from the inside out, with `backend` pointing at the outermost layer so far. The
// job's calls then pass the read limit, the recorder and the port filter in that order, where the
// first two are present only if asked for.
void Station::StartJob(const std::string& port) {
  Port& p = *ports_.at(port);
  p.running = true;
  if (p.entry.start_unix_ms == 0) {
    // A job that goes on after the switch keeps the start of the attachment's first.
    p.entry.start_unix_ms = UnixMsNow();
    p.started = SteadyClock::now();
  }
  p.port_backend = std::make_unique<PortBackend>(backend_, port);
  platform::hid::Backend* backend = p.port_backend.get();
  if (!settings_.record_dir.empty()) {
    p.record_name =
        (std::filesystem::path(settings_.record_dir) / RecordingName(port, UnixMsNow())).string();
    errno = 0;
    p.record_file.reset(std::fopen(p.record_name.c_str(), "wb"));
    if (p.record_file) {
      p.recorder = std::make_unique<platform::hid::RecordingBackend>(*backend, p.record_file.get());
      backend = p.recorder.get();
    } else {
      Message("vantor-flash: cannot write the recording " + Printable(p.record_name) + ": " +
              std::strerror(errno));
      // The job runs on without a recorder; the failure shows up only in the exit status.
      recording_failed_ = true;
    }
  }
  if (settings_.timeout_s > 0) {
    // Seconds become whole milliseconds, cut off below: 2.5 gives 2500.
    p.read_limit = std::make_unique<platform::hid::ReadLimitBackend>(
        *backend, std::chrono::milliseconds(static_cast<long long>(settings_.timeout_s * 1000)));
    backend = p.read_limit.get();
  }
  p.job = make_job_(*backend, settings_.version_only);
  p.row.status = "Connected";
  Job* job = p.job.get();
  // The thread gets its own copy of the port and the bare job pointer, and does not touch the
  // Port. The pointer stays good because OnEnded joins the thread before it destroys the job.
  p.thread = std::thread([this, job, port] {
    Event e;
    e.kind = Event::Kind::kEnded;
    e.port = port;
    e.outcome = job->Run();
    Post(std::move(e));
  });
}

// Settles one job. The thread is joined first, and then the layers are destroyed from the outside
// in, job before backends, because each one refers to the next.
void Station::OnEnded(const std::string& port, Outcome outcome) {
  Port& p = *ports_.at(port);
  if (p.thread.joinable()) p.thread.join();
  // Read before the job is destroyed; the final row needs its percentage and whether a transfer
  // began.
  const Progress last = p.job ? p.job->Now() : Progress{};
  p.job.reset();
  p.running = false;
  // The limit explains a failure only. A job that passed or switched keeps its outcome even if the
  // limit ran out.
  if (p.read_limit && p.read_limit->Expired() && outcome.result != Result::kPass &&
      outcome.result != Result::kSwitched) {
    char text[64];
    std::snprintf(text, sizeof text, "the controller sent nothing for %g s", settings_.timeout_s);
    outcome.reason = text;
  }
  p.read_limit.reset();
  if (p.recorder) {
    // The failure text is fetched before the recorder goes, and the recorder goes before the file
    // it writes to is closed.
    std::string failure = p.recorder->failure();
    p.recorder.reset();
    errno = 0;
    // release() keeps the unique_ptr from closing the file again. The result counts, since
    // buffered data may fail to be written only now.
    if (std::fclose(p.record_file.release()) != 0 && failure.empty())
      failure = errno ? std::strerror(errno) : "write error";
    if (!failure.empty()) {
      Message("vantor-flash: the recording " + Printable(p.record_name) +
              " could not be written completely: " + failure);
      recording_failed_ = true;
    }
  }
  p.port_backend.reset();
  // The first version read wins: after a switch, the second job does not replace what the first
  // one found.
  if (!p.entry.version_before && outcome.version_before)
    p.entry.version_before = outcome.version_before;

  // Not the end of the attachment: nothing is logged, tallied or counted towards --count. The
  // entry waits for the controller's return, and Run fails it if that never comes.
  if (outcome.result == Result::kSwitched) {
    p.entry.switched = true;
    p.row.status = "Downloading";
    p.row.show_bar = false;
    scheduler_.Ended(port, outcome.result);
    Say(port, "restarting into its upgrade mode");
    return;
  }
  p.entry.path = outcome.path;
  p.entry.version_after = outcome.version_after;
  p.entry.result = outcome.result;
  p.entry.reason = outcome.result == Result::kPass ? std::string() : outcome.reason;
  p.entry.seconds = std::chrono::duration<double>(SteadyClock::now() - p.started).count();
  WriteLog(p.entry);
  scheduler_.Ended(port, outcome.result);

  ++ended_;
  const bool passed = outcome.result == Result::kPass;
  {
    std::lock_guard lock(totals_mutex_);
    (passed ? totals_.passed : totals_.failed) += 1;
  }
  if (passed) {
    ++tally_.passed;
  } else {
    ++tally_.failed;
    tally_.failed_ports.push_back(Printable(port));
  }
  const std::string version =
      outcome.version_after ? *outcome.version_after : outcome.version_before.value_or("");
  p.row.status = std::string(ResultText(outcome.result));
  // A pass shows 100 even if the last progress read was lower, while a failure keeps the point it
  // reached. A version-only run has no full bar to show.
  p.row.percent = passed && !settings_.version_only ? 100 : last.percent;
  p.row.show_bar = last.transfer || (passed && !settings_.version_only);
  p.row.version = version;
  std::string what(ResultText(outcome.result));
  if (!passed && !p.entry.reason.empty()) what += ": " + Printable(p.entry.reason);
  // The row has no room for a reason, and the next controller at this port takes the row over, so
  // on a terminal the failure is also written as a lasting line.
  if (terminal_ && !passed) Message(Printable(port) + ": " + what);
  Say(port, what, version, p.entry.seconds);
}

// Only asks the jobs to stop and does not wait; their outcomes still arrive as kEnded events.
void Station::CancelAll() {
  for (auto& [port, p] : ports_)
    if (p->running && p->job) p->job->Cancel();
}

int Station::Run(const std::function<void()>& started) {
  std::string error;
  if (!Prepare(&error)) {
    std::fprintf(err_, "vantor-flash: %s\n", error.c_str());
    return kStationUsage;
  }
  // Serves both the notifications and the listing below. It only asks the backend and posts,
  // leaving the run's own state to the loop. Paths without a known identity are other devices and
  // are dropped.
  auto on_change = [this](platform::hid::Change change, const std::string& path) {
    const auto identity = IdentityOfPath(path);
    if (!identity) return;
    Event e;
    e.path = path;
    e.identity = *identity;
    if (change == platform::hid::Change::kArrival) {
      e.kind = Event::Kind::kArrival;
      // Asked now, while the interface is there.
      e.port = backend_.PortOf(path);
    } else {
      e.kind = Event::Kind::kRemoval;
    }
    Post(std::move(e));
  };
  std::string no_watch;
  // Watching starts before the first listing, so a controller plugged in between is not missed.
  // One that both report is posted twice, and OnArrival drops the second when the scheduler calls
  // it kSame.
  auto watch = backend_.WatchChanges(on_change, &no_watch);
  if (!watch)
    platform::DebugOutput("no arrival notifications (" + no_watch + "): listing once a second\n");
  // Without notifications the list is compared with the last one once a second.
  std::set<std::string> listed;
  auto look = [&] {
    const auto list = backend_.ListInterfaces();
    // A failed listing leaves `listed` as it was, so no controller is taken for removed.
    if (!list) return;
    std::set<std::string> now(list->begin(), list->end());
    for (const std::string& path : *list)
      if (!listed.count(path)) on_change(platform::hid::Change::kArrival, path);
    if (!watch)
      for (const std::string& path : listed)
        if (!now.count(path)) on_change(platform::hid::Change::kRemoval, path);
    // For example, {A, B} followed by {B, C} posts an arrival of C and, without notifications, a
    // removal of A.
    listed = std::move(now);
  };
  look();
  if (started) started();

  const auto timeout = std::chrono::duration_cast<SteadyClock::duration>(
      std::chrono::duration<double>(settings_.timeout_s));
  SteadyClock::time_point last_activity = SteadyClock::now();
  auto next_look = SteadyClock::now() + std::chrono::seconds(1);
  bool timed_out = false;
  bool count_reached = false;
  for (;;) {
    std::deque<Event> events;
    {
      std::unique_lock lock(mutex_);
      // max() stands for no deadline. Each reason to wake up without an event pulls it nearer:
      // redrawing ten times a second on a terminal, the next listing, and the timeout, which
      // counts only while idle.
      auto until = SteadyClock::time_point::max();
      if (terminal_) until = SteadyClock::now() + std::chrono::milliseconds(100);
      if (!watch) until = std::min(until, next_look);
      if (settings_.timeout_s > 0 && scheduler_.Idle())
        until = std::min(until, last_activity + timeout);
      auto woken = [&] { return !events_.empty(); };
      if (until == SteadyClock::time_point::max())
        cv_.wait(lock, woken);
      else
        cv_.wait_until(lock, until, woken);
      // Takes the whole queue under the lock and handles it after unlocking, so other threads can
      // post meanwhile.
      events.swap(events_);
    }
    if (!watch && SteadyClock::now() >= next_look) {
      look();
      next_look = SteadyClock::now() + std::chrono::seconds(1);
    }
    for (Event& e : events) {
      switch (e.kind) {
        case Event::Kind::kArrival:
          OnArrival(e.path, e.port, e.identity);
          // Arrivals and ends restart the timeout, removals do not.
          last_activity = SteadyClock::now();
          break;
        case Event::Kind::kRemoval:
          OnRemoval(e.path);
          break;
        case Event::Kind::kEnded:
          OnEnded(e.port, std::move(e.outcome));
          last_activity = SteadyClock::now();
          break;
        case Event::Kind::kInterrupt:
          OnInterrupt(e.signal);
          break;
      }
    }
    // Acts once. Jobs that are already running still finish, so ended_ may go beyond the count.
    if (settings_.count > 0 && ended_ >= settings_.count && !count_reached) {
      count_reached = true;
      scheduler_.StopTaking();
    }
    // Asked after the whole batch, so a place freed by a job that just ended can be filled in the
    // same round.
    if (!cancelled_)
      for (const std::string& port : scheduler_.Next()) StartJob(port);
    Draw();
    if (scheduler_.Idle()) {
      if (cancelled_ || !scheduler_.Taking()) break;
      if (settings_.timeout_s > 0 && SteadyClock::now() >= last_activity + timeout) {
        timed_out = true;
        break;
      }
    }
  }
  watch.reset();

  // Controllers that left for their switch and did not come back.
  for (const std::string& port : scheduler_.AwaitingReturn()) {
    Port& p = *ports_.at(port);
    // The switch wrote no log line, so this one stands for the whole attachment, with its time
    // counted from the first job's start.
    p.entry.result = Result::kFail;
    p.entry.reason = "the controller did not return in its upgrade mode";
    p.entry.seconds = std::chrono::duration<double>(SteadyClock::now() - p.started).count();
    WriteLog(p.entry);
    ++tally_.failed;
    tally_.failed_ports.push_back(Printable(port));
    p.row.status = "FAIL";
    Say(port, "FAIL: " + p.entry.reason, "", p.entry.seconds);
  }
  Draw();
  if (log_) {
    errno = 0;
    if (std::fclose(log_) != 0 && !log_failed_) {
      std::fprintf(err_, "vantor-flash: the log %s could not be written: %s\n",
                   Printable(settings_.log).c_str(), errno ? std::strerror(errno) : "write error");
      log_failed_ = true;
    }
    // Keeps the destructor from closing the log again.
    log_ = nullptr;
  }
  if (arrived_ > 0 || ended_ > 0) std::fprintf(out_, "%s\n", SummaryText(tally_).c_str());
  std::fflush(out_);

  const int signal_now = signal_;
  // Cancellation outranks every result. After a single Ctrl-C the jobs finish, and the status
  // comes from their results as usual; only if none was settled does it become 130.
  if (cancelled_) return 128 + signal_now;
  if (tally_.passed + tally_.failed == 0) {
    if (timed_out) {
      char text[64];
      std::snprintf(text, sizeof text, "no controller arrived within %g s", settings_.timeout_s);
      std::fprintf(err_, "vantor-flash: %s\n", text);
      return kNoneArrived;
    }
    return signal_now ? 128 + signal_now : kNoneArrived;
  }
  // A failed controller outranks an incomplete log or recording.
  if (tally_.failed > 0) return kSomeFailed;
  if (log_failed_ || recording_failed_) return kLogIncomplete;
  return kAllPassed;
}

}  // namespace vantor::cli::station
