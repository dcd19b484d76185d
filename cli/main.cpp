// vantor-flash: the terminal companion of the dialog, on the same engine. Waits for the
// controller (or the simulated one), runs the job exactly as the dialog's worker does, exits.
// A job on the mode-switch identity is followed, as in the dialog across the two arrivals, by
// the upgrade of the controller once it is back under its upgrade identity.
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/files.h"
#include "cli/options.h"
#include "cli/session.h"
#include "cli/station_main.h"
#include "device/job_runner.h"
#include "engine/firmware_image.h"
#include "platform/hid/record.h"
#include "platform/hid/sim/sim_bus.h"
#include "platform/hid/system_backend.h"
#include "platform/process/interrupts.h"
#include "platform/process/process.h"
#include "platform/time/debug_output.h"
#include "sim/sim_controller.h"
#include "station/station.h"

namespace vantor::cli {
namespace {

// The statuses of a run that ends before any job; a job's end is told by station::ExitStatus.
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

// What the terminal shows of a job's end; `cut` becomes true when an upgrade was cut short after
// it had begun to talk to the controller.
void ShowJobEnd(const device::JobOutcome& outcome, platform::hid::Backend& interfaces,
                Console& console, bool read_only, bool* cut) {
  using device::Result;
  const std::string why = Printable(outcome.error.text);
  switch (outcome.result) {
    case Result::kCantOpen:
      Complain(OpenFailureText(interfaces, std::string(device::TEXT_CHECK_DEVICE) + ": " +
                                               std::string(device::TEXT_CANT_OPEN)));
      return;
    case Result::kCancelled:
      *cut = !read_only && !outcome.path.empty();
      return;
    case Result::kVersionRead:
      console.Line(outcome.version_before.value_or(""));
      return;
    case Result::kPass:
      console.Line(device::TEXT_SUCCESS_INFO);
      return;
    case Result::kSwitched:
      console.Line("The controller is restarting into its upgrade mode; waiting for it to return.");
      return;
    case Result::kReadFail:
      // The version field's text, as the dialog shows it; why on standard error.
      console.Line(device::TEXT_READ_FAIL);
      Complain(why.empty() ? std::string(device::TEXT_READ_FAIL)
                           : std::string(device::TEXT_READ_FAIL) + ": " + why);
      return;
    case Result::kFail:
      Complain(why.empty() ? std::string(TEXT_FAIL) : std::string(TEXT_FAIL) + ": " + why);
      return;
  }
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

// The single job: waits for the controller, runs the job, and after a switch waits for the
// controller's return and upgrades it.
int SingleJob(const Options& options, Bus& bus, Session& session, Diagnostics& diagnostics) {
  device::JobSetup setup;
  setup.bus = bus.backend;
  setup.path = options.path;
  setup.recording = options.record;
  if (options.verbose) {
    // The steps of the search and the job, on standard error with the debug output.
    setup.trace = [](const std::string& line) {
      std::fprintf(stderr, "%s\n", Printable(line).c_str());
      std::fflush(stderr);
    };
  }
  if (options.timeout_s > 0) setup.read_limit = TimeoutOf(options);
  setup.replay = bus.replayer;
  setup.debug = diagnostics.Sink();
  device::JobSession job(std::move(setup));
  if (!job.SetupProblem().empty()) {
    Complain(Printable(job.SetupProblem()));
    return kUsage;
  }
  Console console(stdout, platform::process::PrepareConsoleOutput(stdout));
  LabelLines labels(console);
  job.SetObserver(&labels);
  session.SetCancel([&job] { job.Cancel(); });
  const bool replay = bus.replayer != nullptr;

  station::RunEnd run;
  bool cut = false;  // an upgrade was cancelled after it had begun to talk to the controller
  std::string recording_lost;
  for (bool switched = false;;) {
    if (switched && replay) {
      // A recording holds one interface: the upgrade that follows is not in it.
      Complain("the recording ends with the switch into the upgrade mode; it holds no upgrade");
      break;
    }
    if (!replay) {
      std::optional<std::chrono::milliseconds> timeout;
      if (options.timeout_s > 0) timeout = TimeoutOf(options);
      const auto end =
          session.WaitForController(job.Interfaces(), console, switched ? nullptr : bus.plug,
                                    switched, !switched, timeout, &job);
      if (end == Session::WaitEnd::kTimedOut) {
        Complain(std::string(switched ? "the controller did not return in its upgrade mode"
                                      : "no controller found") +
                 " within " + SecondsText(options.timeout_s) + " s");
        break;
      }
      if (end == Session::WaitEnd::kInterrupted) {
        run.cancelled = true;
        break;
      }
    }
    const bool read_only = options.version_only;
    if (!read_only) console.StartProgress([&job] { return job.Now(); });
    const device::JobOutcome outcome = job.Run(read_only);
    // A whole upgrade ends its progress at 100 %; a switch sends no image.
    if (!read_only) console.StopProgress(outcome.Passed());
    job.Close();  // a read-only job's interface too: the tool ends after it
    ShowJobEnd(outcome, job.Interfaces(), console, read_only, &cut);
    recording_lost = outcome.recording_lost;
    if (outcome.result == device::Result::kSwitched) {
      switched = true;
      continue;
    }
    run.cancelled = outcome.result == device::Result::kCancelled;
    run.passed = outcome.Succeeded() ? 1 : 0;
    run.failed =
        outcome.result == device::Result::kFail || outcome.result == device::Result::kReadFail ? 1
                                                                                               : 0;
    break;
  }
  session.SetCancel(nullptr);
  // A request that came after the job had ended on its own changes nothing.
  int signal = 0;
  if (run.cancelled) {
    signal = session.Interrupted();
    Complain(cut ? kCancelledUpgradeText : "cancelled");
  }
  job.SetObserver(nullptr);
  if (bus.controller) {
    if (auto next = bus.controller->successor()) next->Unplug();
    bus.controller->Unplug();
  }
  if (!recording_lost.empty()) {
    Complain(Printable(recording_lost));
    run.recording_failed = true;
  }
  return station::ExitStatus(run, signal);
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
