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
#include "cli/files.h"
#include "cli/options.h"
#include "cli/read_limit.h"
#include "cli/session.h"
#include "cli/system.h"
#include "device/discovery.h"
#include "device/job_end.h"
#include "engine/downloader.h"
#include "platform/hid/record.h"
#include "platform/hid/sim/sim_bus.h"
#include "platform/hid/system_backend.h"
#include "platform/process/process.h"
#include "platform/time/debug_output.h"
#include "sim/sim_controller.h"

namespace vantor::cli {
namespace {

enum Exit {
  kSucceeded = 0,
  kFailed = 1,
  kUsage = 2,
  kNoDevice = 3,
  kRecordingIncomplete = 4,
};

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

// The message of a failed opening, with the reason of every interface that refused to open
// (permission denied, device gone, ...), and the udev hint when one was denied.
std::string OpenFailureText(platform::hid::Backend& backend) {
  std::string text =
      std::string(device::TEXT_CHECK_DEVICE) + ": " + std::string(device::TEXT_CANT_OPEN);
  bool denied = false;
  if (const auto list = backend.ListInterfaces()) {
    for (const std::string& path : *list) {
      const Description d = Describe(backend, path);
      if (d.described || d.why.reason.empty()) continue;
      denied = denied || d.why.kind == platform::hid::OpenError::kAccessDenied;
      text += "\n    " + Printable(d.why.reason);
    }
  }
  const std::string hint = platform::hid::AccessHint();
  if (denied && !hint.empty()) text += "\n" + hint;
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
      continue;
    }
    std::printf("%s\n    %04x:%04x  usage %04x:%04x  input %u  output %u  controller: %s\n",
                shown.c_str(), d.attributes.VendorID, d.attributes.ProductID, d.caps.UsagePage,
                d.caps.Usage, d.caps.InputReportByteLength, d.caps.OutputReportByteLength,
                d.identity ? d.identity : "-");
  }
  const std::string hint = platform::hid::AccessHint();
  if (refused && !hint.empty()) std::printf("\n%s\n", hint.c_str());
  return kSucceeded;
}

enum class JobEnd { kPass, kFail, kSwitched, kNoDevice, kCancelled };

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
  const ReadLimitBackend* read_limit;  // null without --timeout
  double timeout_s;
};

// One job, as the dialog's worker runs it, with the results on the terminal.
JobEnd RunJob(JobContext& job, bool readOnly) {
  CDownloader& downloader = job.downloader;
  job.diagnostics.Clear();
  if (!Open(downloader)) {
    if (job.session.Interrupted()) return JobEnd::kCancelled;
    Complain(OpenFailureText(job.backend));
    return JobEnd::kNoDevice;
  }
  if (!readOnly) job.console.StartProgress(downloader.GetJob());
  FirmwareVersion v{};
  const bool ok = downloader.Download(readOnly, v);
  job.console.StopProgress();
  if (!ok && job.session.Interrupted()) {
    downloader.Close();
    return JobEnd::kCancelled;
  }

  TerminalEndView view(job.console, downloader.GetJob());
  const device::JobResult result = device::EndJob(downloader, readOnly, ok, v, view);
  downloader.Close();  // a read-only job's interface too: the tool ends after it
  if (!ok) {
    std::string why = job.diagnostics.Last();
    if (job.read_limit && job.read_limit->Expired())
      why = "the controller sent nothing for " + SecondsText(job.timeout_s) + " s";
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
    std::printf("%s\nFirmware image: %d bytes, SHA-256 %s%s\n", Usage().c_str(),
                FIRMWARE_IMAGE_SIZE, g_FirmwareImage.sha256,
                g_FirmwareImage.is_test_image
                    ? "\n  This is the generated test image: this build refuses real controllers."
                    : "");
    return kSucceeded;
  }
  if (options->version) {
    std::printf("vantor-flash %s\n", ProgramVersion().c_str());
    return kSucceeded;
  }

  // Before any other thread starts: Ctrl-C and termination reach the session only.
  KeepRunningOnClosedPipe();
  Session session;
  InterruptWatch interrupts([&session](int signal) { session.Interrupt(signal); });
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
  std::function<void()> plug;
  const bool replay = !options->replay.empty();
  if (options->simulate) {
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
    owned = std::make_unique<platform::hid::ReplayBackend>(
        std::move(*recording), [](const std::string& message) {
          std::fprintf(stderr, "%s\n", Printable(message).c_str());
        });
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
  std::unique_ptr<ReadLimitBackend> read_limit;
  if (options->timeout_s > 0) {
    read_limit = std::make_unique<ReadLimitBackend>(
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
  JobContext job{*backend,    downloader,       console,           session,
                 diagnostics, read_limit.get(), options->timeout_s};

  int result = kSucceeded;
  bool cancelled = false;
  for (bool switched = false;;) {
    if (switched && replay) {
      // A recording holds one interface: the upgrade that follows is not in it.
      Complain("the recording ends with the switch into the upgrade mode; it holds no upgrade");
      result = kNoDevice;
      break;
    }
    Session::Deadline deadline;
    if (options->timeout_s > 0)
      deadline = std::chrono::steady_clock::now() +
                 std::chrono::milliseconds(static_cast<long long>(options->timeout_s * 1000));
    if (!replay) {
      const auto end = session.WaitForController(*backend, console, switched ? nullptr : plug,
                                                 switched, !switched, deadline, &state);
      if (end == Session::WaitEnd::kTimedOut) {
        Complain(std::string(switched ? "the controller did not return in its upgrade mode"
                                      : "no controller found") +
                 " within " + SecondsText(options->timeout_s) + " s");
        result = kNoDevice;
        break;
      }
      if (end == Session::WaitEnd::kInterrupted) {
        cancelled = true;
        break;
      }
    }
    const JobEnd end = RunJob(job, options->version_only);
    if (end == JobEnd::kSwitched) {
      console.Line("The controller is restarting into its upgrade mode; waiting for it to return.");
      switched = true;
      continue;
    }
    cancelled = end == JobEnd::kCancelled;
    result = end == JobEnd::kPass ? kSucceeded : end == JobEnd::kNoDevice ? kNoDevice : kFailed;
    break;
  }
  session.SetCancel(nullptr);
  // A request that came after the job had ended on its own changes nothing.
  if (cancelled) {
    result = 128 + session.Interrupted();
    Complain("cancelled");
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
      if (!cancelled) result = kRecordingIncomplete;
    }
  }
  return result;
}

}  // namespace
}  // namespace vantor::cli

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return vantor::cli::Main(args);
}
