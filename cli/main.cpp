// vantor-flash: the terminal companion of the dialog, on the same engine. Waits for the
// controller (or the simulated one), runs the job exactly as the dialog's worker does, exits.
// A job on the mode-switch identity is followed, as in the dialog across the two arrivals, by
// the upgrade of the controller once it is back under its upgrade identity.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/files.h"
#include "cli/options.h"
#include "cli/session.h"
#include "cli/station_main.h"
#include "cli/station_run.h"
#include "cli/trace.h"
#include "device/discovery.h"
#include "device/job_end.h"
#include "engine/downloader.h"
#include "platform/hid/read_limit.h"
#include "platform/hid/record.h"
#include "platform/hid/sim/sim_bus.h"
#include "platform/hid/system_backend.h"
#include "platform/process/interrupts.h"
#include "platform/process/process.h"
#include "platform/time/debug_output.h"
#include "sim/sim_controller.h"

namespace vantor::cli {
namespace {

// The statuses of a run that ends before any job; a job's end is told by ExitStatus.
enum Exit {
  kSucceeded = 0,
  kFailed = 1,
  kUsage = 2,
};

// Ctrl-C during an upgrade: what the user does next.
constexpr const char* kCancelledUpgradeText =
    "cancelled during the upgrade: the controller's firmware may be incomplete.\n"
    "Unplug the controller, turn it off, hold its A key and plug it in again, then run the "
    "upgrade again.";

// One line on standard error, for what went wrong.
void Complain(const std::string& text) {
  std::fprintf(stderr, "vantor-flash: %s\n", text.c_str());
  std::fflush(stderr);
}

// The debug output: on standard error with --verbose, dropped otherwise. The last line is kept,
// so that a failure can be told in one line. It takes the job's lines (Sink) and those of the
// rest of the tool.
class Diagnostics {
 public:
  explicit Diagnostics(bool verbose) : verbose_(verbose) { platform::SetDebugSink(Sink()); }
  ~Diagnostics() { platform::SetDebugSink({}); }

  platform::DebugSink Sink() {
    return [this](std::string_view text) { Take(text); };
  }

  void Clear() {
    std::lock_guard lock(mutex_);
    last_.clear();
  }
  std::string Last() const {
    std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  void Take(std::string_view text) {
    if (verbose_) std::fwrite(text.data(), 1, text.size(), stderr);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    std::lock_guard lock(mutex_);
    if (!text.empty()) last_ = Printable(text);
  }

  bool verbose_;
  mutable std::mutex mutex_;
  std::string last_;
};

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

int List(platform::hid::Backend& backend) {
  const auto list = backend.ListInterfaces();
  if (!list) {
    Complain("the HID interfaces cannot be listed");
    return kFailed;
  }
  if (list->empty()) std::printf("no HID interfaces present\n");
  bool refused = false;
  for (const std::string& path : *list) {
    const Description d = Describe(backend, path);
    const std::string shown = Printable(path);
    if (!d.described) {
      const bool denied = d.why.kind == platform::hid::OpenError::kAccessDenied;
      refused = refused || denied;
      std::printf("%s\n    cannot be opened%s%s\n", shown.c_str(), d.why.reason.empty() ? "" : ": ",
                  Printable(d.why.reason).c_str());
      std::printf("    port: %s\n", Printable(backend.PortOf(path)).c_str());
      continue;
    }
    std::printf("%s\n    %04x:%04x  usage %04x:%04x  input %u  output %u  controller: %s\n",
                shown.c_str(), d.attributes.VendorID, d.attributes.ProductID, d.caps.UsagePage,
                d.caps.Usage, d.caps.InputReportByteLength, d.caps.OutputReportByteLength,
                d.identity ? d.identity : "-");
    std::printf("    port: %s\n", Printable(backend.PortOf(path)).c_str());
  }
  const std::string hint = platform::hid::AccessHint();
  if (refused && !hint.empty()) std::printf("\n%s\n", hint.c_str());
  return kSucceeded;
}

// What a job shows, as lines with a caption ("status: Connected").
class LabelLines final : public JobObserver {
 public:
  explicit LabelLines(Console& console)
      : status_(console, "status"), version_(console, "device version") {}
  void OnStatusText(std::string_view text) override { status_.SendSetText(text); }
  void OnVersionText(std::string_view text) override { version_.SendSetText(text); }

 private:
  Console::Label status_;
  Console::Label version_;
};

// The end of a job on the terminal.
class TerminalEndView final : public device::JobEndView {
 public:
  TerminalEndView(Console& console, Job& job) : console_(console), job_(job) {}
  void ShowReadVersion(std::string_view text) override { console_.Line(text); }
  void ShowSuccess(std::string_view info, std::string_view percent) override {
    job_.SetProgressText(percent);
    console_.Line(info);
  }

 private:
  Console& console_;
  Job& job_;
};

struct JobContext {
  platform::hid::Backend& backend;
  CDownloader& downloader;
  Console& console;
  Session& session;
  Diagnostics& diagnostics;
  const platform::hid::ReadLimitBackend* read_limit;  // null without --timeout
  double timeout_s;
  const platform::hid::ReplayBackend* replay;  // null unless replaying
  bool cut = false;  // an upgrade was cancelled after it had begun to talk to the controller
};

// One job, as the dialog's worker runs it, with the results on the terminal.
JobEnd RunJob(JobContext& job, bool readOnly) {
  CDownloader& downloader = job.downloader;
  job.diagnostics.Clear();
  if (!Open(downloader)) {
    if (job.session.Interrupted()) return JobEnd::kCancelled;
    Complain(OpenFailureText(job.backend, std::string(device::TEXT_CHECK_DEVICE) + ": " +
                                              std::string(device::TEXT_CANT_OPEN)));
    return JobEnd::kNoDevice;
  }
  if (!readOnly) job.console.StartProgress(downloader.GetJob());
  FirmwareVersion v{};
  const bool ok = downloader.Download(readOnly, v);
  const bool onSwitch = downloader.GetJob().nActivePid.load() == SWITCH_PID;
  // A whole upgrade ends its progress at 100 %; a switch sends no image.
  job.console.StopProgress(ok && !onSwitch);
  if (!ok && job.session.Interrupted()) {
    downloader.Close();
    job.cut = !readOnly;
    return JobEnd::kCancelled;
  }

  TerminalEndView view(job.console, downloader.GetJob());
  const device::JobResult result = device::EndJob(downloader, readOnly, ok, v, view);
  downloader.Close();  // a read-only job's interface too: the tool ends after it
  if (!ok) {
    const std::string why =
        FailureReason(job.diagnostics.Last(), job.read_limit && job.read_limit->Expired(),
                      job.timeout_s, job.replay ? job.replay->failure() : std::string());
    const std::string what(readOnly ? device::TEXT_READ_FAIL : TEXT_FAIL);
    Complain(why.empty() ? what : what + ": " + why);
    return JobEnd::kFail;
  }
  if (result == device::JobResult::kSwitchSent) return JobEnd::kSwitched;
  return JobEnd::kPass;
}

int Main(const std::vector<std::string>& args) {
  std::string error;
  const auto options = ParseOptions(args, &error);
  if (!options) {
    Complain(Printable(error) + " (try --help)");
    return kUsage;
  }
  if (options->help) {
    std::fputs(Help().c_str(), stdout);
    return kSucceeded;
  }
  if (options->version) {
    std::printf("vantor-flash %s (%s firmware image, SHA-256 %.12s...)\n", ProgramVersion().c_str(),
                g_FirmwareImage.is_test_image ? "test" : "supplied", g_FirmwareImage.sha256);
    return kSucceeded;
  }

  // Before any other thread starts: Ctrl-C and termination reach the session only, or the
  // station while it runs.
  platform::process::KeepRunningOnClosedPipe();
  Session session;
  std::mutex route_mutex;
  std::function<bool(int)> route;
  platform::process::InterruptWatch interrupts([&](int signal) {
    std::lock_guard lock(route_mutex);
    if (route) return route(signal);
    // The job is cancelled at once: another request ends the process.
    session.Interrupt(signal);
    return false;
  });
  Diagnostics diagnostics(options->verbose);

  if (!options->record.empty() && !options->replay.empty() &&
      SameFile(options->record, options->replay)) {
    Complain("--record " + Printable(options->record) +
             " names the recording being replayed; it would be overwritten (try --help)");
    return kUsage;
  }

  // Which bus the job talks to.
  platform::hid::sim::Bus bus;
  std::shared_ptr<sim::SimController> controller;
  std::unique_ptr<platform::hid::Backend> owned;
  platform::hid::Backend* backend = nullptr;
  platform::hid::ReplayBackend* replayer = nullptr;
  std::function<void()> plug;
  const bool replay = !options->replay.empty();
  if (options->station && options->simulate) {
    backend = &bus;  // the station plugs its controllers in itself
  } else if (options->simulate) {
    controller = std::make_shared<sim::SimController>(
        bus, options->simulate_switch ? sim::Identity::kSwitch : sim::Identity::kUpgrade);
    backend = &bus;
    plug = [&] { controller->Plug(); };
  } else if (replay) {
    auto recording = LoadReplayFile(options->replay, &error);
    if (!recording) {
      Complain(error);
      return kUsage;
    }
    // Where the replay parts from the recording: in the debug output as it happens, and in the
    // line that tells the failure.
    auto replaying = std::make_unique<platform::hid::ReplayBackend>(
        std::move(*recording),
        [](const std::string& message) { platform::DebugOutput("replay: " + message + "\n"); });
    replayer = replaying.get();
    owned = std::move(replaying);
    backend = owned.get();
  } else {
    if (g_FirmwareImage.is_test_image && !options->list) {
      Complain(
          "this build carries the generated test image and refuses real controllers.\nBuild "
          "with -DVANTOR_FIRMWARE=/path/to/firmware.bin, or use --simulate or --replay FILE.");
      return kUsage;
    }
    owned = platform::hid::MakeSystemBackend(&error);
    if (!owned) {
      Complain(error + "; use --simulate or --replay FILE.");
      return kUsage;
    }
    backend = owned.get();
  }

  if (options->list) {
    if (plug) plug();
    return List(*backend);
  }
  if (options->station) {
    if (session.Interrupted()) return 128 + session.Interrupted();
    return StationMain(*options, *backend, options->simulate ? &bus : nullptr,
                       [&](std::function<bool(int)> to) {
                         std::lock_guard lock(route_mutex);
                         route = std::move(to);
                       });
  }

  // --path: that interface only, and after a switch the controller on its port.
  std::unique_ptr<station::PortBackend> only;
  if (!options->path.empty()) {
    only = station::PortBackend::OnlyPath(*backend, options->path);
    backend = only.get();
  }

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> record(nullptr, &std::fclose);
  std::unique_ptr<platform::hid::RecordingBackend> recorder;
  if (!options->record.empty()) {
    errno = 0;
    // Binary: the lines end in \n on every system.
    record.reset(std::fopen(options->record.c_str(), "wb"));
    if (!record) {
      Complain("cannot write " + Printable(options->record) + ": " + std::strerror(errno));
      return kUsage;
    }
    recorder = std::make_unique<platform::hid::RecordingBackend>(*backend, record.get());
    backend = recorder.get();
  }
  // -v: the steps of the search and the job, on standard error with the debug output.
  std::unique_ptr<TraceBackend> trace;
  if (options->verbose) {
    trace = std::make_unique<TraceBackend>(*backend, [](const std::string& line) {
      std::fprintf(stderr, "%s\n", line.c_str());
      std::fflush(stderr);
    });
    backend = trace.get();
  }
  std::unique_ptr<platform::hid::ReadLimitBackend> read_limit;
  if (options->timeout_s > 0) {
    read_limit = std::make_unique<platform::hid::ReadLimitBackend>(
        *backend, std::chrono::milliseconds(static_cast<long long>(options->timeout_s * 1000)));
    backend = read_limit.get();
  }

  Console console(stdout, platform::process::PrepareConsoleOutput(stdout));
  LabelLines labels(console);
  Job state;
  state.SetObserver(&labels);
  state.SetDebugSink(diagnostics.Sink());

  CDownloader downloader(*backend, state);
  session.SetCancel([&downloader] { downloader.Cancel(); });
  JobContext job{*backend,         downloader,         console, session, diagnostics,
                 read_limit.get(), options->timeout_s, replayer};

  RunEnd run;
  for (bool switched = false;;) {
    if (switched && replay) {
      // A recording holds one interface: the upgrade that follows is not in it.
      Complain("the recording ends with the switch into the upgrade mode; it holds no upgrade");
      run.job = JobEnd::kNoDevice;
      break;
    }
    std::optional<std::chrono::milliseconds> timeout;
    if (options->timeout_s > 0)
      timeout = std::chrono::milliseconds(static_cast<long long>(options->timeout_s * 1000));
    if (!replay) {
      const auto end = session.WaitForController(*backend, console, switched ? nullptr : plug,
                                                 switched, !switched, timeout, &state);
      if (end == Session::WaitEnd::kTimedOut) {
        Complain(std::string(switched ? "the controller did not return in its upgrade mode"
                                      : "no controller found") +
                 " within " + SecondsText(options->timeout_s) + " s");
        run.job = JobEnd::kNoDevice;
        break;
      }
      if (end == Session::WaitEnd::kInterrupted) {
        run.job = JobEnd::kCancelled;
        break;
      }
    }
    const JobEnd end = RunJob(job, options->version_only);
    if (end == JobEnd::kSwitched) {
      console.Line("The controller is restarting into its upgrade mode; waiting for it to return.");
      switched = true;
      if (only) only->FollowPort();
      continue;
    }
    run.job = end;
    break;
  }
  session.SetCancel(nullptr);
  // A request that came after the job had ended on its own changes nothing.
  if (run.job == JobEnd::kCancelled) {
    run.signal = session.Interrupted();
    Complain(job.cut ? kCancelledUpgradeText : "cancelled");
  }
  state.SetObserver(nullptr);
  if (controller) {
    if (auto next = controller->successor()) next->Unplug();
    controller->Unplug();
  }

  // The recording: complete, or an error that says why not.
  if (recorder) {
    std::string failure = recorder->failure();
    errno = 0;
    if (std::fclose(record.release()) != 0 && failure.empty())
      failure = errno ? std::strerror(errno) : "write error";
    if (!failure.empty()) {
      Complain("the recording " + Printable(options->record) +
               " could not be written completely: " + failure);
      run.recording_lost = true;
    }
  }
  return ExitStatus(run);
}

}  // namespace
}  // namespace vantor::cli

int main(int argc, char** argv) {
  vantor::platform::process::HoldOwnConsoleAtExit();
  const std::vector<std::string> args(argv + 1, argv + argc);
  return vantor::cli::Main(args);
}
