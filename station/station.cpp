/*
 * Runs one job per attached controller and turns the outcome into views, log records and an exit
 * status. Watch callbacks, job threads, StopTaking and CancelAll hand over their news as events;
 * the loop in Run takes them in batches, feeds the scheduler and starts the jobs it names, so the
 * scheduler needs no lock. A finished job comes back as a kEnded event, and OnEnded either leaves
 * the port awaiting its return or writes its record through End. Port views and job pointers
 * change under ports_mutex_, which Snapshot takes to read them from other threads.
 */
#include "station/station.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>

#include "device/port_backend.h"
#include "engine/job.h"
#include "platform/hid/listing_watch.h"
#include "platform/process/process.h"
#include "platform/time/debug_output.h"

namespace vantor::station {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Without arrival notifications the interfaces are listed this often.
constexpr std::chrono::milliseconds kListingPeriod{1000};

// A station job on a session of its own.
class EngineJob final : public PortJob {
 public:
  explicit EngineJob(device::JobSetup setup) : session_(std::move(setup)) {}

  device::JobOutcome Run() override { return session_.Run(); }
  void Cancel() override { session_.Cancel(); }
  JobView Now() const override { return session_.Now(); }
  std::string SetupProblem() const override { return session_.SetupProblem(); }

 private:
  device::JobSession session_;
};

double SecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

}  // namespace

std::unique_ptr<PortJob> MakeEngineJob(device::JobSetup setup) {
  if (!setup.clock) setup.clock = &platform::SystemClock(platform::Spin::kThrifty);
  return std::make_unique<EngineJob>(std::move(setup));
}

// The order of the tests decides. A cancelled run with no signal known gives 128 + 2 = 130. Signal
// 15 before any controller ended gives 143, but 3 if the run had timed out. With 2 passed, 1
// failed and an incomplete log the status is 1, since the failure is tested before the log.
int ExitStatus(const RunEnd& end, int signal) {
  if (end.cancelled) return 128 + (signal ? signal : SIGINT);
  if (end.passed + end.failed == 0) return signal && !end.timed_out ? 128 + signal : 3;
  if (end.failed > 0) return 1;
  if (end.log_failed || end.recording_failed) return 4;
  return 0;
}

// Which fields count depends on the kind: an arrival has path, port and identity, a removal is
// handled by its path alone, an ended job has port and outcome.
struct Station::Event {
  enum class Kind { kArrival, kRemoval, kEnded, kStopTaking, kCancel } kind = Kind::kArrival;
  std::string path;
  std::string port;
  device::Identity identity = device::Identity::kUpgrade;
  device::JobOutcome outcome;
};

// A port: what it shows, and the job running there with the backends it runs on.
struct Station::Port {
  PortView view;
  Record record;  // filled in as the attachment goes on
  SteadyClock::time_point started;
  std::unique_ptr<PortJob> job;  // guarded by ports_mutex_ (Snapshot reads its progress)
  std::thread thread;
};

Station::Station(platform::hid::Backend& backend, Settings settings, JobFactory jobs)
    : backend_(backend),
      settings_(std::move(settings)),
      make_job_(std::move(jobs)),
      scheduler_(settings_.jobs) {}

// Job threads post to this object's queue, so they must be joined before the members go;
// destroying a joinable std::thread would also end the process. CancelJobs asks the jobs to stop
// before the joins wait for them.
Station::~Station() {
  if (thread_.joinable()) {
    CancelAll();
    thread_.join();
  }
  CancelJobs();
  for (auto& [port, p] : ports_)
    if (p->thread.joinable()) p->thread.join();
}

// Can be called ahead of Run, which calls it again: a log already open is kept. The error code
// makes is_directory return false on a failure instead of throwing.
bool Station::Prepare(std::string* error) {
  if (!settings_.record_dir.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(settings_.record_dir, ec)) {
      *error = "--record-dir " + settings_.record_dir + ": not a folder";
      return false;
    }
  }
  if (!settings_.log.empty() && !log_.IsOpen()) {
    std::string why;
    if (!log_.Open(settings_.log, &why)) {
      *error = "cannot write the log " + settings_.log + ": " + why;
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
  cv_.notify_all();
}

void Station::StopTaking() {
  Event e;
  e.kind = Event::Kind::kStopTaking;
  Post(std::move(e));
}

void Station::CancelAll() {
  Event e;
  e.kind = Event::Kind::kCancel;
  Post(std::move(e));
}

// Lays the live progress of a running job over the stored view; empty status or version texts
// leave the stored ones. On another thread than the run's, the caller must hold ports_mutex_. The
// seconds count on through the wait for a return and stand still once `end` is set.
PortView Station::ViewOf(const Port& p) const {
  PortView v = p.view;
  if (v.running && p.job) {
    const JobView now = p.job->Now();
    v.percent = now.progress;
    v.show_bar = now.progress > 0;  // the transfer began
    if (!now.status_text.empty()) v.status = now.status_text;
    if (!now.version_text.empty()) v.version = now.version_text;
  }
  if (v.start_unix_ms != 0 && !v.end) v.seconds = SecondsSince(p.started);
  return v;
}

std::vector<PortView> Station::Snapshot() const {
  std::lock_guard lock(ports_mutex_);
  std::vector<PortView> out;
  out.reserve(order_.size());
  for (const std::string& port : order_) out.push_back(ViewOf(*ports_.at(port)));
  return out;
}

// Must be called without ports_mutex_: an observer may call Snapshot, which locks the same
// non-recursive mutex.
void Station::Changed(const Port& p, PortEvent event) {
  if (observer_) observer_->OnPortChanged(ViewOf(p), event);
}

void Station::Problem(const std::string& text) {
  if (observer_) observer_->OnProblem(text);
}

void Station::WriteRecord(const Record& record) {
  std::string why;
  if (log_.IsOpen() && !log_.Append(LogLine(settings_.run, record), &why)) {
    if (!end_.log_failed)
      Problem("the log " + settings_.log + " could not be written: " + why + "; the jobs go on");
    end_.log_failed = true;
  }
  // After the log line is on disk: the journal is the copy that travels.
  if (settings_.journal && !platform::journal::Send(JournalFields(settings_.run, record), &why)) {
    if (!journal_failed_) Problem("the journal could not be written: " + why + "; the jobs go on");
    journal_failed_ = true;
    end_.log_failed = true;
  }
}

// ArrivedAs serves as the test for a known port: it is empty only when the scheduler has no
// attachment there, whatever the identity. The result is the port to use in place of the told one,
// or empty to keep that.
std::string Station::ReturnedFromSwitch(const std::string& path, const std::string& port,
                                        device::Identity identity) {
  // An interface that tells no place of its own has its path for a port (Wine's HID bus gives
  // none): a controller back from its mode switch then looks like a new one on a new port, while
  // its own port waits for it in vain. When exactly one port waits, the upgrade interface that
  // arrives at a port never seen is that controller. With two or more waiting, which is which
  // cannot be told: it stays a controller of its own.
  if (identity != device::Identity::kUpgrade || !device::SamePath(port, path) ||
      scheduler_.ArrivedAs(port))
    return {};
  const std::vector<std::string> awaiting = scheduler_.AwaitingReturn();
  if (awaiting.size() != 1) return {};
  if (settings_.debug)
    settings_.debug(awaiting.front(), "the controller came back from its mode switch as " + path +
                                          ", which tells no place of its own: the only port "
                                          "awaiting a return takes it");
  return awaiting.front();
}

void Station::OnArrival(const std::string& path, const std::string& told_port,
                        device::Identity identity) {
  std::string port = told_port;
  if (std::string returned = ReturnedFromSwitch(path, port, identity); !returned.empty()) {
    port = std::move(returned);
    // StartJob passes this path on as adopted_path, since the bus tells another port for the
    // interface than the one used here.
    adopted_[port] = path;
  }
  const Scheduler::Arrival arrival = scheduler_.Arrived(port, path, identity);
  if (arrival == Scheduler::Arrival::kRefused || arrival == Scheduler::Arrival::kSame) return;
  Port* p = nullptr;
  {
    std::lock_guard lock(ports_mutex_);
    auto& slot = ports_[port];
    // A slot left by an earlier controller on this port is reused, so order_ gets no duplicate.
    // kNew wipes its view and record, while a return keeps the record with its start time and
    // version_before.
    if (!slot) {
      slot = std::make_unique<Port>();
      order_.push_back(port);
    }
    p = slot.get();
    if (arrival == Scheduler::Arrival::kNew) {
      const std::string name(device::InfoOf(identity).name);
      p->view = PortView{};
      p->view.port = port;
      p->view.arrived_as = name;
      p->view.status = std::string(TEXT_CONNECTED);
      p->record = Record{};
      p->record.port = port;
      p->record.arrived_as = name;
    } else {
      p->view.status = std::string(TEXT_CONNECTED);
      p->view.present = true;
    }
  }
  if (arrival == Scheduler::Arrival::kNew) ++end_.arrived;
  Changed(*p, arrival == Scheduler::Arrival::kNew ? PortEvent::kArrived : PortEvent::kReturned);
}

void Station::OnRemoval(const std::string& path) {
  std::string port;
  const Scheduler::Removal removal = scheduler_.Removed(path, &port);
  // Leaving for the switch is part of the procedure, so the view keeps the TEXT_DOWNLOADING status
  // that OnEnded gave it.
  if (removal == Scheduler::Removal::kNone || removal == Scheduler::Removal::kGoneAfterSwitch)
    return;
  const auto it = ports_.find(port);
  if (it == ports_.end()) return;
  Port& p = *it->second;
  {
    std::lock_guard lock(ports_mutex_);
    p.view.status = std::string(TEXT_DISCONNECTED);
    p.view.present = false;
    if (removal == Scheduler::Removal::kGoneAfterEnd) p.view.show_bar = false;
  }
  switch (removal) {
    case Scheduler::Removal::kGoneAfterEnd:
      adopted_.erase(port);
      Changed(p, PortEvent::kGone);
      break;
    case Scheduler::Removal::kDropped:
      Changed(p, PortEvent::kGoneBeforeTurn);
      break;
    default:
      // Its job sees the device gone and ends with FAIL by itself.
      Changed(p, PortEvent::kGoneWhileRunning);
      break;
  }
}

void Station::StartJob(const std::string& port) {
  Port& p = *ports_.at(port);
  // Held until the job and its thread are in place, so Snapshot does not see a running port
  // without its job. The factory is called under this lock and must not call Snapshot; Running()
  // is atomic and can be read there.
  std::unique_lock lock(ports_mutex_);
  p.view.running = true;
  p.view.status = std::string(TEXT_CONNECTED);
  if (p.record.start_unix_ms == 0) {
    // A job that goes on after the switch keeps the start of the attachment's first.
    p.record.start_unix_ms = platform::process::UnixMsNow();
    p.view.start_unix_ms = p.record.start_unix_ms;
    p.started = SteadyClock::now();
  }
  device::JobSetup setup;
  setup.bus = &backend_;
  setup.port = port;
  if (const auto it = adopted_.find(port); it != adopted_.end()) setup.adopted_path = it->second;
  if (!settings_.record_dir.empty()) {
    // Named by the current time rather than the attachment's start, so the switch job and the job
    // after it get different names.
    setup.recording = (std::filesystem::path(settings_.record_dir) /
                       RecordingName(port, platform::process::UnixMsNow()))
                          .string();
    setup.new_recording = true;
  }
  if (settings_.timeout_s > 0)
    setup.read_limit =
        std::chrono::milliseconds(static_cast<long long>(settings_.timeout_s * 1000));
  if (settings_.debug) {
    // The debug lines go where the station says, or nowhere: a station's jobs never write into
    // the process's own debug output.
    setup.debug = [debug = settings_.debug, port](std::string_view text) {
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
      if (!text.empty()) debug(port, text);
    };
  } else {
    setup.debug = [](std::string_view) {};
  }
  // Counted as running from before its job is made: whoever the factory tells of a job sees it
  // running.
  running_.fetch_add(1);
  p.job = make_job_ ? make_job_(std::move(setup)) : MakeEngineJob(std::move(setup));
  const std::string problem = p.job->SetupProblem();
  if (!problem.empty()) end_.recording_failed = true;
  PortJob* job = p.job.get();
  // The thread takes a raw pointer to the job, which lives until OnEnded has joined the thread,
  // and a copy of the port name, which may outlive the caller's string. Posting kEnded is its last
  // act.
  p.thread = std::thread([this, job, port] {
    Event e;
    e.kind = Event::Kind::kEnded;
    e.port = port;
    e.outcome = job->Run();
    Post(std::move(e));
  });
  lock.unlock();
  if (!problem.empty()) Problem(problem);
  Changed(p, PortEvent::kStarted);
}

void Station::End(Port& p, Record record) {
  WriteRecord(record);
  ++ended_;
  if (record.result == device::Result::kPass) {
    ++end_.passed;
  } else {
    ++end_.failed;
    end_.failed_ports.push_back(record.port);
  }
  {
    std::lock_guard lock(ports_mutex_);
    p.view.end = record;
    p.view.seconds = record.seconds;
    p.view.status = std::string(device::ResultText(record.result));
  }
  if (observer_) observer_->OnPortEnded(ViewOf(p), record);
}

void Station::OnEnded(const std::string& port, device::JobOutcome outcome) {
  Port& p = *ports_.at(port);
  // The thread has posted its event and is about to return, so this join is short. It must come
  // before the reset of the job, which the thread uses.
  if (p.thread.joinable()) p.thread.join();
  running_.fetch_sub(1);
  {
    std::lock_guard lock(ports_mutex_);
    const JobView last = p.job ? p.job->Now() : JobView{};
    p.job.reset();
    p.view.running = false;
    p.view.percent = last.progress;
    p.view.show_bar = last.progress > 0;
    if (!last.version_text.empty()) p.view.version = last.version_text;
  }
  if (!outcome.recording_lost.empty()) {
    Problem(outcome.recording_lost);
    end_.recording_failed = true;
  }
  // The first version read wins: for a switched controller that is the one from before the switch,
  // if that job reported one.
  if (!p.record.version_before && outcome.version_before)
    p.record.version_before = outcome.version_before;

  scheduler_.Ended(port, outcome.result);
  if (outcome.result == device::Result::kSwitched) {
    p.record.switched = true;
    {
      std::lock_guard lock(ports_mutex_);
      p.view.status = std::string(TEXT_DOWNLOADING);
      p.view.show_bar = false;
    }
    Changed(p, PortEvent::kSwitching);
    return;
  }
  Record record = p.record;
  record.path = outcome.path;
  record.version_after = outcome.version_after;
  record.result = outcome.result;
  record.error = outcome.Passed() ? Error{} : outcome.error;
  // Counts from the attachment's first job: 3 s of switch job, 4 s away and 10 s of upgrade make
  // about 17 s.
  record.seconds = SecondsSince(p.started);
  record.phases = outcome.phases;
  if (outcome.Passed()) {
    std::lock_guard lock(ports_mutex_);
    p.view.percent = 100;
    p.view.show_bar = true;
  }
  {
    std::lock_guard lock(ports_mutex_);
    p.view.version = record.version_after.value_or(record.version_before.value_or(""));
  }
  End(p, std::move(record));
}

void Station::CancelJobs() {
  std::lock_guard lock(ports_mutex_);
  for (auto& [port, p] : ports_)
    if (p->job) p->job->Cancel();
}

// The watch starts before the listing, so that a controller plugged in between is not missed. The
// callback touches none of the run's state and hands its news over through Post. Paths without a
// known identity are dropped.
std::unique_ptr<platform::hid::Watch> Station::Watch() {
  auto on_change = [this](platform::hid::Change change, const std::string& path) {
    const auto identity = device::IdentityOfPath(path);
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
  auto watch = platform::hid::WatchOrList(backend_, on_change, kListingPeriod, &no_watch);
  if (!watch) platform::DebugOutput("no arrival notifications: " + no_watch + "\n");
  // The controllers attached already: each arrives now (a second arrival of the same interface
  // from the watch is no new attachment).
  if (const auto list = backend_.ListInterfaces())
    for (const std::string& path : *list) on_change(platform::hid::Change::kArrival, path);
  return watch;
}

// Arrivals and ended jobs restart the idle time-out; a removal does not, so unplugging finished
// controllers does not prolong the run.
void Station::Handle(Event& e) {
  switch (e.kind) {
    case Event::Kind::kArrival:
      OnArrival(e.path, e.port, e.identity);
      last_activity_ = std::chrono::steady_clock::now();
      break;
    case Event::Kind::kRemoval:
      OnRemoval(e.path);
      break;
    case Event::Kind::kEnded:
      OnEnded(e.port, std::move(e.outcome));
      last_activity_ = std::chrono::steady_clock::now();
      break;
    case Event::Kind::kStopTaking:
      scheduler_.StopTaking();
      break;
    case Event::Kind::kCancel:
      if (!cancelled_) {
        cancelled_ = true;
        scheduler_.StopTaking();
        CancelJobs();
      }
      break;
  }
}

// The scheduler is not told of these ends, so a second call would record the same ports again; Run
// calls it once, after the loop.
void Station::EndAwaitingReturns() {
  for (const std::string& port : scheduler_.AwaitingReturn()) {
    Port& p = *ports_.at(port);
    Record record = p.record;
    record.result = device::Result::kFail;
    record.error = {Reason::kNotReturned, "the controller did not return in its upgrade mode"};
    record.seconds = SecondsSince(p.started);
    End(p, std::move(record));
  }
}

RunEnd Station::Run(const std::function<void()>& started) {
  end_ = RunEnd{};
  std::string error;
  if (!Prepare(&error)) {
    end_.error = error;
    return end_;
  }
  auto watch = Watch();
  if (started) started();

  const auto timeout = std::chrono::duration_cast<SteadyClock::duration>(
      std::chrono::duration<double>(settings_.timeout_s));
  last_activity_ = SteadyClock::now();
  SteadyClock::time_point next_tick = SteadyClock::now();
  bool count_reached = false;
  for (;;) {
    std::deque<Event> events;
    {
      std::unique_lock lock(mutex_);
      auto until = SteadyClock::time_point::max();
      if (settings_.tick_ms > 0) until = next_tick;
      // The time-out counts only while idle. With 60 s set and the last activity at 100 s, the
      // wait ends at 160 s, or earlier for a tick or an event.
      if (settings_.timeout_s > 0 && scheduler_.Idle())
        until = std::min(until, last_activity_ + timeout);
      auto woken = [&] { return !events_.empty(); };
      // Waiting until time_point::max() can overflow in a library's clock arithmetic, so no
      // deadline means a plain wait.
      if (until == SteadyClock::time_point::max())
        cv_.wait(lock, woken);
      else
        cv_.wait_until(lock, until, woken);
      // Swapped out so the events are handled without the lock: handlers write files and call the
      // observer, and job threads must be able to post meanwhile.
      events.swap(events_);
    }
    for (Event& e : events) Handle(e);
    // With count 3, the third end stops new controllers from being taken, while those already
    // queued still get their jobs.
    if (settings_.count > 0 && ended_ >= settings_.count && !count_reached) {
      count_reached = true;
      scheduler_.StopTaking();
    }
    if (!cancelled_)
      for (const std::string& port : scheduler_.Next()) StartJob(port);
    if (settings_.tick_ms > 0 && SteadyClock::now() >= next_tick) {
      if (observer_) observer_->OnTick();
      next_tick = SteadyClock::now() + std::chrono::milliseconds(settings_.tick_ms);
    }
    // A controller awaiting its return does not keep the run open: once no new ones are taken, the
    // loop ends and EndAwaitingReturns records it as FAIL.
    if (scheduler_.Idle()) {
      if (cancelled_ || !scheduler_.Taking()) break;
      if (settings_.timeout_s > 0 && SteadyClock::now() >= last_activity_ + timeout) {
        end_.timed_out = true;
        break;
      }
    }
  }
  watch.reset();

  // Controllers that left for their switch and did not come back.
  EndAwaitingReturns();
  if (settings_.tick_ms > 0 && observer_) observer_->OnTick();
  if (!log_.Close(&error) && !end_.log_failed) {
    Problem("the log " + settings_.log + " could not be written: " + error);
    end_.log_failed = true;
  }
  end_.cancelled = cancelled_;
  return end_;
}

// started_ keeps the function alive for the thread. Call this once: assigning to thread_ while it
// is joinable ends the process.
void Station::Start(std::function<void()> started) {
  started_ = std::move(started);
  thread_ = std::thread([this] { thread_end_ = Run(started_); });
}

// thread_end_ is written by the thread and read only after the join, so it needs no lock. A second
// call returns the same end.
RunEnd Station::Wait() {
  if (thread_.joinable()) thread_.join();
  return thread_end_;
}

}  // namespace vantor::station
