/*
 * Runs the jobs of one session, from opening the controller to the outcome, over a stack of HID
 * backends. The constructor wraps the bus in the layers the setup asks for and builds the job and
 * the downloader on the top one. Run opens, downloads and closes again unless the job only reads,
 * then adds what the read limit, the replay and the recording know about a failure. Job and
 * downloader live as long as the session, so the switch flag stored by one run is still there at
 * the next arrival.
 */
#include "device/job_runner.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "device/discovery.h"
#include "device/port_backend.h"
#include "device/trace.h"
#include "engine/downloader.h"
#include "platform/hid/read_limit.h"
#include "platform/process/process.h"

namespace vantor::device {
namespace {

// How many names a new recording tries, its own and NAME-2 to NAME-100.
constexpr int kNewRecordingTries = 100;

// %g drops trailing zeros: 1500 ms gives "1.5" and 2000 ms gives "2".
std::string SecondsText(std::chrono::milliseconds limit) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(limit.count()) / 1000.0);
  return text;
}

}  // namespace

std::string_view ResultText(Result result) {
  switch (result) {
    case Result::kPass:
      return "PASS";
    case Result::kFail:
    // A cancelled job reads the same as a failed one; a caller that must tell them apart needs the
    // Result itself.
    case Result::kCancelled:
      return "FAIL";
    case Result::kReadFail:
      return "Read Fail";
    case Result::kCantOpen:
      return "can't open";
    case Result::kSwitched:
      return "switched";
    case Result::kVersionRead:
      return "version read";
  }
  return "FAIL";
}

// Members are destroyed in reverse order, so each wrapper goes before the backend it wraps, and
// the recorder goes before its file is closed. Keep the declarations in the order in which the
// constructor wraps. `top` owns nothing: it points at the outermost layer, or at the setup's bus
// when there is none.
struct JobSession::Stack {
  std::unique_ptr<PortBackend> only;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, &std::fclose};
  std::unique_ptr<platform::hid::RecordingBackend> recorder;
  std::unique_ptr<TraceBackend> trace;
  std::unique_ptr<platform::hid::ReadLimitBackend> read_limit;
  platform::hid::Backend* top = nullptr;
};

JobSession::JobSession(JobSetup setup)
    : setup_(std::move(setup)), stack_(std::make_unique<Stack>()) {
  // The wrappers, innermost first: one port or one interface only, the recording, the trace and
  // the read limit.
  Stack& stack = *stack_;
  stack.top = setup_.bus;
  // The port takes precedence: when both are set, the path does not choose the layer.
  if (!setup_.port.empty()) {
    stack.only = std::make_unique<PortBackend>(*stack.top, setup_.port);
    if (!setup_.adopted_path.empty()) stack.only->Adopt(setup_.adopted_path);
  } else if (!setup_.path.empty()) {
    stack.only = PortBackend::OnlyPath(*stack.top, setup_.path);
  }
  if (stack.only) stack.top = stack.only.get();
  if (!setup_.recording.empty()) {
    std::string why;
    stack.file.reset(OpenRecording(&why));
    if (stack.file) {
      stack.recorder =
          std::make_unique<platform::hid::RecordingBackend>(*stack.top, stack.file.get());
      stack.top = stack.recorder.get();
    } else {
      // A recording that cannot be opened does not stop the session: the problem is kept as text
      // and the jobs run without a recorder. The message is built first, because it needs the name
      // that the next line clears.
      setup_problem_ = "cannot write the recording " + recording_file_ + ": " + why;
      recording_file_.clear();
    }
  }
  if (setup_.trace) {
    stack.trace = std::make_unique<TraceBackend>(*stack.top, setup_.trace);
    stack.top = stack.trace.get();
  }
  // With a limit of zero or less there is no such layer, and Explain has no silence to report.
  if (setup_.read_limit.count() > 0) {
    stack.read_limit =
        std::make_unique<platform::hid::ReadLimitBackend>(*stack.top, setup_.read_limit);
    stack.top = stack.read_limit.get();
  }
  job_ = setup_.clock ? std::make_unique<Job>(*setup_.clock) : std::make_unique<Job>();
  if (setup_.debug) job_->SetDebugSink(setup_.debug);
  // Built last, on the finished stack: a layer added after this would be bypassed by the
  // downloader.
  downloader_ = std::make_unique<CDownloader>(*stack.top, *job_, setup_.image);
}

// Leaves in recording_file_ the name really used, which later messages quote. On failure returns
// null with the reason in `why`.
std::FILE* JobSession::OpenRecording(std::string* why) {
  recording_file_ = setup_.recording;
  // Binary: the lines end in \n on every system.
  if (!setup_.new_recording) return platform::process::OpenToWrite(recording_file_, why);
  const std::string& name = setup_.recording;
  const std::size_t dot = name.rfind('.');
  // A dot starts an extension only if no slash or backslash follows it: the second try for
  // "run.log" is "run-2.log", but for "logs.d/run" it is "logs.d/run-2".
  const bool has_extension =
      dot != std::string::npos && name.find_first_of("/\\", dot) == std::string::npos;
  for (int n = 1;; ++n) {
    if (n > 1)
      recording_file_ = has_extension
                            ? name.substr(0, dot) + "-" + std::to_string(n) + name.substr(dot)
                            : name + "-" + std::to_string(n);
    // Cleared so that a nonzero value below comes from this attempt; a failure that sets none gets
    // the general text.
    errno = 0;
    if (std::FILE* file = platform::process::CreateNewFile(recording_file_)) return file;
    // Something else is there: the next name; any other failure is final.
    if (errno != EEXIST || n >= kNewRecordingTries) {
      *why = errno ? std::strerror(errno) : "cannot be created";
      // When all 100 names are taken, the message quotes the name asked for, not the last one
      // tried.
      if (errno == EEXIST) recording_file_ = name;
      return nullptr;
    }
  }
}

JobSession::~JobSession() {
  // The device object closes its interface before the backends it came from go.
  downloader_.reset();
}

void JobSession::Cancel() {
  downloader_->Cancel();
}

bool JobSession::Cancelled() const {
  return downloader_->Cancelled();
}

void JobSession::Close() {
  downloader_->Close();
}

bool JobSession::IsOpen() const {
  return downloader_->IsOpen();
}

JobView JobSession::Now() const {
  return job_->View();
}

void JobSession::SetObserver(JobObserver* observer) {
  job_->SetObserver(observer);
}

// Goes by what the last run left in the job: after a switch that was sent, the next arrival shows
// the downloading text, and after one that was not, the plug-again text.
void JobSession::ShowArrival() {
  Job& job = *job_;
  if (job.OnSwitchInterface()) {
    job.SetStatus(STATUS_BUSY, job.SwitchSent() ? TEXT_DOWNLOADING : TEXT_PLUG_AGAIN);
  } else {
    job.SetStatus(STATUS_OK, TEXT_CONNECTED);
  }
}

void JobSession::ShowRemoval() {
  job_->SetStatus(STATUS_ERROR, TEXT_DISCONNECTED);
  job_->SetProgressText(FormatPercent(0));
}

void JobSession::SetProgressText(std::string_view text) {
  job_->SetProgressText(text);
}

platform::Clock& JobSession::Clock() const {
  return job_->JobClock();
}

// The outermost layer, so calls made through it pass the same filter, recording, trace and read
// limit as the job's own.
platform::hid::Backend& JobSession::Interfaces() const {
  return *stack_->top;
}

// Successful and cancelled outcomes stay untouched. An expired read limit replaces the error
// first; a replay failure then takes over the reason but is appended to the text, so both causes
// stay readable: "the controller sent nothing for 2 s; replay: ...".
void JobSession::Explain(JobOutcome& o) const {
  if (o.Succeeded() || o.result == Result::kCancelled) return;
  if (stack_->read_limit && stack_->read_limit->Expired())
    o.error = {Reason::kSilent, "the controller sent nothing for " +
                                    SecondsText(stack_->read_limit->limit()) + " s"};
  if (setup_.replay && !setup_.replay->failure().empty()) {
    const std::string replay = "replay: " + setup_.replay->failure();
    o.error = {Reason::kReplay, o.error.text.empty() ? replay : o.error.text + "; " + replay};
  }
}

// Run asks this whatever the result, so even a job that passed can report an incomplete recording.
std::string JobSession::RecordingLoss() {
  if (!stack_->recorder) return {};
  const std::string failure = stack_->recorder->failure();
  if (failure.empty()) return {};
  return "the recording " + recording_file_ + " could not be written completely: " + failure;
}

JobOutcome JobSession::Run(bool read_only) {
  const Job::ThreadScope scope(*job_);
  JobOutcome o = RunOnce(read_only);
  Explain(o);
  o.recording_lost = RecordingLoss();
  // After a switch the controller comes back under another path at the same port.
  if (o.result == Result::kSwitched && stack_->only && !setup_.path.empty())
    stack_->only->FollowPort();
  return o;
}

JobOutcome JobSession::RunOnce(bool read_only) {
  CDownloader& downloader = *downloader_;
  JobOutcome o;
  Job& job = *job_;
  if (StepStatus opened = Open(downloader); !opened.ok()) {
    // Open also fails when it is cancelled between attempts; that must not be reported as a
    // missing controller.
    o.result = opened.error().reason == Reason::kCancelled ? Result::kCancelled : Result::kCantOpen;
    o.error = opened.error();
    return o;
  }
  o.path = downloader.DevicePath();

  FirmwareVersion v{};
  const StepStatus s = downloader.Download(read_only, v);
  const DownloadRecord& record = downloader.LastRecord();
  // Versions and phases are taken from failed and cancelled downloads too, so the outcome shows
  // how far the job came.
  if (record.version_before) o.version_before = FormatVersion(*record.version_before);
  if (record.version_after) o.version_after = FormatVersion(*record.version_after);
  o.phases = record.phases;
  o.error = s.error();
  const bool cancelled = !s.ok() && s.error().reason == Reason::kCancelled;

  // Tested before the interface, so reading a version over the mode-switch interface leaves the
  // switch flag and the status word alone.
  if (read_only) {
    // The interface stays open until the next opening or Close.
    o.result = s.ok() ? Result::kVersionRead : cancelled ? Result::kCancelled : Result::kReadFail;
  } else if (job.OnSwitchInterface()) {
    // Also stores false after a failed or cancelled switch, which clears a true left by an earlier
    // run.
    job.SetSwitchSent(s.ok());
    o.result = s.ok() ? Result::kSwitched : cancelled ? Result::kCancelled : Result::kFail;
    downloader.Close();
  } else {
    // A cancelled job has no verdict: its status word stays as it was.
    if (s.ok())
      job.SetStatus(STATUS_OK, TEXT_PASS);
    else if (!cancelled)
      job.SetStatus(STATUS_ERROR, TEXT_FAIL);
    o.result = s.ok() ? Result::kPass : cancelled ? Result::kCancelled : Result::kFail;
    downloader.Close();
  }
  return o;
}

}  // namespace vantor::device
