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
#include <optional>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/files.h"
#include "cli/options.h"
#include "cli/session.h"
#include "cli/station_main.h"
#include "cli/trace.h"
#include "device/discovery.h"
#include "device/job_runner.h"
#include "engine/downloader.h"
#include "platform/hid/read_limit.h"
#include "platform/hid/record.h"
#include "platform/hid/sim/sim_bus.h"
#include "platform/hid/system_backend.h"
#include "platform/process/interrupts.h"
#include "platform/process/process.h"
#include "platform/time/debug_output.h"
#include "sim/sim_controller.h"
#include "station/port_backend.h"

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

// The debug output: on standard error with --verbose, dropped otherwise. It explains; it never
// decides what the user is told.
class Diagnostics {
 public:
  explicit Diagnostics(bool verbose) : verbose_(verbose) { platform::SetDebugSink(Sink()); }
  ~Diagnostics() { platform::SetDebugSink({}); }

  platform::DebugSink Sink() {
    return [this](std::string_view text) {
      if (verbose_) std::fwrite(text.data(), 1, text.size(), stderr);
    };
  }

 private:
  bool verbose_;
};

std::chrono::milliseconds TimeoutOf(const Options& options) {
  return std::chrono::milliseconds(static_cast<long long>(options.timeout_s * 1000));
}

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

struct JobContext {
  platform::hid::Backend& backend;
  CDownloader& downloader;
  Console& console;
  device::JobOptions options;
  bool cut = false;  // an upgrade was cancelled after it had begun to talk to the controller
};

// One job, as the dialog's worker runs it, with its end on the terminal.
JobEnd RunJob(JobContext& job, bool readOnly) {
  using device::Result;
  job.options.read_only = readOnly;
  if (!readOnly) job.console.StartProgress(job.downloader.GetJob());
  const device::JobOutcome outcome = device::RunJob(job.downloader, job.options);
  // A whole upgrade ends its progress at 100 %; a switch sends no image.
  if (!readOnly) job.console.StopProgress(outcome.Passed());
  job.downloader.Close();  // a read-only job's interface too: the tool ends after it
  const std::string why = Printable(outcome.error.text);
  switch (outcome.result) {
    case Result::kCantOpen:
      Complain(OpenFailureText(job.backend, std::string(device::TEXT_CHECK_DEVICE) + ": " +
                                                std::string(device::TEXT_CANT_OPEN)));
      return JobEnd::kNoDevice;
    case Result::kCancelled:
      job.cut = !readOnly && !outcome.path.empty();
      return JobEnd::kCancelled;
    case Result::kVersionRead:
      job.console.Line(outcome.version_before.value_or(""));
      return JobEnd::kPass;
    case Result::kPass:
      job.console.Line(device::TEXT_SUCCESS_INFO);
      return JobEnd::kPass;
    case Result::kSwitched:
      return JobEnd::kSwitched;
    case Result::kReadFail:
      Complain(why.empty() ? std::string(device::TEXT_READ_FAIL)
                           : std::string(device::TEXT_READ_FAIL) + ": " + why);
      return JobEnd::kFail;
    case Result::kFail:
      break;
  }
  Complain(why.empty() ? std::string(TEXT_FAIL) : std::string(TEXT_FAIL) + ": " + why);
  return JobEnd::kFail;
}

// The bus a run talks to: the simulated one, a replayed recording, or the system's.
struct Bus {
  platform::hid::sim::Bus sim;
  std::shared_ptr<sim::SimController> controller;  // --simulate without --station
  std::unique_ptr<platform::hid::Backend> owned;
  platform::hid::Backend* backend = nullptr;
  platform::hid::ReplayBackend* replayer = nullptr;
  std::function<void()> plug;  // attaches the simulated controller
};

// Chooses the bus; an exit status when it cannot be had.
std::optional<int> ChooseBus(const Options& options, Bus& bus) {
  std::string error;
  if (options.station && options.simulate) {
    bus.backend = &bus.sim;  // the station plugs its controllers in itself
  } else if (options.simulate) {
    bus.controller = std::make_shared<sim::SimController>(
        bus.sim, options.simulate_switch ? sim::Identity::kSwitch : sim::Identity::kUpgrade);
    bus.backend = &bus.sim;
    bus.plug = [&bus] { bus.controller->Plug(); };
  } else if (!options.replay.empty()) {
    auto recording = LoadReplayFile(options.replay, &error);
    if (!recording) {
      Complain(error);
      return kUsage;
    }
    // Where the replay parts from the recording: in the debug output as it happens, and in the
    // line that tells the failure (from the job's outcome).
    auto replaying = std::make_unique<platform::hid::ReplayBackend>(
        std::move(*recording),
        [](const std::string& message) { platform::DebugOutput("replay: " + message + "\n"); });
    bus.replayer = replaying.get();
    bus.owned = std::move(replaying);
    bus.backend = bus.owned.get();
  } else {
    if (g_FirmwareImage.is_test_image && !options.list) {
      Complain(
          "this build carries the generated test image and refuses real controllers.\nBuild "
          "with -DVANTOR_FIRMWARE=/path/to/firmware.bin, or use --simulate or --replay FILE.");
      return kUsage;
    }
    bus.owned = platform::hid::MakeSystemBackend(&error);
    if (!bus.owned) {
      Complain(error + "; use --simulate or --replay FILE.");
      return kUsage;
    }
    bus.backend = bus.owned.get();
  }
  return std::nullopt;
}

// The wrappers of a single job's backend, innermost first: one interface only (--path), the
// recording (--record), the trace (-v) and the read limit (--timeout).
struct Stack {
  std::unique_ptr<station::PortBackend> only;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> record{nullptr, &std::fclose};
  std::unique_ptr<platform::hid::RecordingBackend> recorder;
  std::unique_ptr<TraceBackend> trace;
  std::unique_ptr<platform::hid::ReadLimitBackend> read_limit;
  platform::hid::Backend* top = nullptr;
};

std::optional<int> StackBackends(const Options& options, platform::hid::Backend& bus,
                                 Stack& stack) {
  stack.top = &bus;
  if (!options.path.empty()) {
    stack.only = station::PortBackend::OnlyPath(*stack.top, options.path);
    stack.top = stack.only.get();
  }
  if (!options.record.empty()) {
    errno = 0;
    // Binary: the lines end in \n on every system.
    stack.record.reset(std::fopen(options.record.c_str(), "wb"));
    if (!stack.record) {
      Complain("cannot write " + Printable(options.record) + ": " + std::strerror(errno));
      return kUsage;
    }
    stack.recorder =
        std::make_unique<platform::hid::RecordingBackend>(*stack.top, stack.record.get());
    stack.top = stack.recorder.get();
  }
  if (options.verbose) {
    // The steps of the search and the job, on standard error with the debug output.
    stack.trace = std::make_unique<TraceBackend>(*stack.top, [](const std::string& line) {
      std::fprintf(stderr, "%s\n", line.c_str());
      std::fflush(stderr);
    });
    stack.top = stack.trace.get();
  }
  if (options.timeout_s > 0) {
    stack.read_limit =
        std::make_unique<platform::hid::ReadLimitBackend>(*stack.top, TimeoutOf(options));
    stack.top = stack.read_limit.get();
  }
  return std::nullopt;
}

// The recording: complete, or an error that says why not. True when it was lost in part.
bool FinishRecording(const Options& options, Stack& stack) {
  if (!stack.recorder) return false;
  std::string failure = stack.recorder->failure();
  errno = 0;
  if (std::fclose(stack.record.release()) != 0 && failure.empty())
    failure = errno ? std::strerror(errno) : "write error";
  if (failure.empty()) return false;
  Complain("the recording " + Printable(options.record) +
           " could not be written completely: " + failure);
  return true;
}

// The single job: waits for the controller, runs the job, and after a switch waits for the
// controller's return and upgrades it.
int SingleJob(const Options& options, Bus& bus, Session& session, Diagnostics& diagnostics) {
  Stack stack;
  if (const auto failed = StackBackends(options, *bus.backend, stack)) return *failed;
  Console console(stdout, platform::process::PrepareConsoleOutput(stdout));
  LabelLines labels(console);
  Job state;
  state.SetObserver(&labels);
  state.SetDebugSink(diagnostics.Sink());
  CDownloader downloader(*stack.top, state);
  session.SetCancel([&downloader] { downloader.Cancel(); });
  JobContext job{*stack.top, downloader, console, {false, stack.read_limit.get(), bus.replayer}};
  const bool replay = bus.replayer != nullptr;

  RunEnd run;
  for (bool switched = false;;) {
    if (switched && replay) {
      // A recording holds one interface: the upgrade that follows is not in it.
      Complain("the recording ends with the switch into the upgrade mode; it holds no upgrade");
      run.job = JobEnd::kNoDevice;
      break;
    }
    if (!replay) {
      std::optional<std::chrono::milliseconds> timeout;
      if (options.timeout_s > 0) timeout = TimeoutOf(options);
      const auto end = session.WaitForController(*stack.top, console, switched ? nullptr : bus.plug,
                                                 switched, !switched, timeout, &state);
      if (end == Session::WaitEnd::kTimedOut) {
        Complain(std::string(switched ? "the controller did not return in its upgrade mode"
                                      : "no controller found") +
                 " within " + SecondsText(options.timeout_s) + " s");
        run.job = JobEnd::kNoDevice;
        break;
      }
      if (end == Session::WaitEnd::kInterrupted) {
        run.job = JobEnd::kCancelled;
        break;
      }
    }
    const JobEnd end = RunJob(job, options.version_only);
    if (end == JobEnd::kSwitched) {
      console.Line("The controller is restarting into its upgrade mode; waiting for it to return.");
      switched = true;
      if (stack.only) stack.only->FollowPort();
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
  if (bus.controller) {
    if (auto next = bus.controller->successor()) next->Unplug();
    bus.controller->Unplug();
  }
  run.recording_lost = FinishRecording(options, stack);
  return ExitStatus(run);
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
  Bus bus;
  if (const auto failed = ChooseBus(*options, bus)) return *failed;
  if (options->list) {
    if (bus.plug) bus.plug();
    return List(*bus.backend);
  }
  if (options->station) {
    if (session.Interrupted()) return 128 + session.Interrupted();
    return StationMain(*options, *bus.backend, options->simulate ? &bus.sim : nullptr,
                       [&](std::function<bool(int)> to) {
                         std::lock_guard lock(route_mutex);
                         route = std::move(to);
                       });
  }
  return SingleJob(*options, bus, session, diagnostics);
}

}  // namespace
}  // namespace vantor::cli

int main(int argc, char** argv) {
  vantor::platform::process::HoldOwnConsoleAtExit();
  const std::vector<std::string> args(argv + 1, argv + argc);
  return vantor::cli::Main(args);
}
