// vantor-flash: the terminal companion of the dialog, on the same engine. Waits for the
// controller (or the simulated one), runs one job exactly as the dialog's worker does, exits.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/options.h"
#include "device/discovery.h"
#include "device/path_test.h"
#include "engine/downloader.h"
#include "platform/hid/record.h"
#include "platform/hid/sim/sim_bus.h"
#include "platform/hid/system_backend.h"
#include "platform/time/debug_output.h"
#include "sim/sim_controller.h"

namespace vantor::cli {
namespace {

enum Exit { kSucceeded = 0, kFailed = 1, kUsage = 2, kNoDevice = 3 };

constexpr std::string_view kSuccessText =
    "Firmware update is successful,you can unplug the controller and close this application.";

// What opening an interface shows of it.
struct Description {
  bool described = false;  // opened, attributes and capabilities read
  platform::hid::OpenFailure why;
  platform::hid::Attributes attributes;
  platform::hid::Caps caps;
  const char* identity = nullptr;  // the controller identity it matches, if any
};

Description Describe(platform::hid::Backend& backend, const std::string& path) {
  Description d;
  auto handle = backend.Open(path, &d.why);
  d.described = handle && handle->GetAttributes(d.attributes) && handle->GetCaps(d.caps);
  if (d.described && MatchesIdentity(d.attributes, d.caps, UPGRADE_VID, UPGRADE_PID))
    d.identity = "upgrade interface";
  else if (d.described && MatchesIdentity(d.attributes, d.caps, SWITCH_VID, SWITCH_PID))
    d.identity = "mode-switch interface";
  return d;
}

// Whether an interface of either identity is present now. `refused` is set when an interface
// denied access.
bool ControllerPresent(platform::hid::Backend& backend, bool* refused) {
  const auto list = backend.ListInterfaces();
  if (!list) return false;
  for (const std::string& path : *list) {
    const Description d = Describe(backend, path);
    if (d.why.kind == platform::hid::OpenError::kAccessDenied) *refused = true;
    if (d.identity) return true;
  }
  return false;
}

int List(platform::hid::Backend& backend) {
  const auto list = backend.ListInterfaces();
  if (!list) {
    std::fprintf(stderr, "vantor-flash: the HID interfaces cannot be listed\n");
    return kFailed;
  }
  if (list->empty()) std::printf("no HID interfaces present\n");
  bool refused = false;
  for (const std::string& path : *list) {
    const Description d = Describe(backend, path);
    if (!d.described) {
      refused = refused || d.why.kind == platform::hid::OpenError::kAccessDenied;
      std::printf("%s\n    cannot be opened%s%s\n", path.c_str(), d.why.reason.empty() ? "" : ": ",
                  d.why.reason.c_str());
      continue;
    }
    std::printf("%s\n    %04x:%04x  usage %04x:%04x  input %u  output %u  controller: %s\n",
                path.c_str(), d.attributes.VendorID, d.attributes.ProductID, d.caps.UsagePage,
                d.caps.Usage, d.caps.InputReportByteLength, d.caps.OutputReportByteLength,
                d.identity ? d.identity : "-");
  }
  const std::string hint = platform::hid::AccessHint();
  if (refused && !hint.empty()) std::printf("\n%s\n", hint.c_str());
  return kSucceeded;
}

// Waits until the controller is present: now, or when an interface arrives.
void WaitForController(platform::hid::Backend& backend, Console& console,
                       const std::function<void()>& plug) {
  std::mutex mutex;
  std::condition_variable cv;
  int arrivals = 0;
  auto watch = backend.WatchChanges([&](platform::hid::Change change, const std::string& path) {
    if (change != platform::hid::Change::kArrival) return;
    if (IsUpgradePath(path)) SetStatus(STATUS_OK, TEXT_CONNECTED);
    std::lock_guard lock(mutex);
    ++arrivals;
    cv.notify_all();
  });
  if (plug) plug();
  bool told = false;
  bool hinted = false;
  std::unique_lock lock(mutex);
  for (int seen = -1;;) {
    if (seen != arrivals) {
      seen = arrivals;
      lock.unlock();
      bool refused = false;
      const bool present = ControllerPresent(backend, &refused);
      if (refused && !hinted && !platform::hid::AccessHint().empty()) {
        console.Line(platform::hid::AccessHint());
        hinted = true;
      }
      lock.lock();
      if (present) return;
      if (!told) {
        console.Line(
            "Waiting for the controller: turn it off, hold its A key and connect it by USB cable.");
        told = true;
      }
    }
    cv.wait(lock, [&] { return seen != arrivals; });
  }
}

// One job, as the dialog's worker runs it, with the results on the terminal.
int RunJob(CDownloader& downloader, bool readOnly, Console& console) {
  if (!downloader.Open()) {
    console.Line("Please check device: Can't open device");
    return kNoDevice;
  }
  if (!readOnly) console.StartProgress();
  FirmwareVersion v{};
  const bool ok = downloader.Download(readOnly, v);
  console.StopProgress();

  if (readOnly) {
    console.Line(ok ? FormatVersion(v) : "Read Fail");
    downloader.Close();
    return ok ? kSucceeded : kFailed;
  }
  if (g_nActivePid.load() == SWITCH_PID) {
    g_bSwitchSent = ok;
  } else {
    SetStatus(ok ? STATUS_OK : STATUS_ERROR, ok ? TEXT_PASS : TEXT_FAIL);
  }
  downloader.Close();
  if (ok && g_nActivePid.load() != SWITCH_PID) {
    g_strProgress.Set("Successful");
    console.Line(kSuccessText);
  }
  return ok ? kSucceeded : kFailed;
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int Main(const std::vector<std::string>& args) {
  std::string error;
  const auto options = ParseOptions(args, &error);
  if (!options) {
    std::fprintf(stderr, "vantor-flash: %s\n\n%s", error.c_str(), Usage().c_str());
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

  // Which bus the job talks to.
  platform::hid::sim::Bus bus;
  std::shared_ptr<sim::SimController> controller;
  std::unique_ptr<platform::hid::Backend> owned;
  platform::hid::Backend* backend = nullptr;
  std::function<void()> plug;
  if (options->simulate) {
    controller = std::make_shared<sim::SimController>(bus, sim::Identity::kUpgrade);
    backend = &bus;
    plug = [&] { controller->Plug(); };
  } else if (!options->replay.empty()) {
    const auto text = ReadFile(options->replay);
    if (!text) {
      std::fprintf(stderr, "vantor-flash: cannot read %s\n", options->replay.c_str());
      return kUsage;
    }
    auto recording = platform::hid::ParseRecording(*text, &error);
    if (!recording) {
      std::fprintf(stderr, "vantor-flash: %s: %s\n", options->replay.c_str(), error.c_str());
      return kUsage;
    }
    owned = std::make_unique<platform::hid::ReplayBackend>(
        std::move(*recording),
        [](const std::string& message) { std::fprintf(stderr, "%s\n", message.c_str()); });
    backend = owned.get();
  } else {
    if (g_FirmwareImage.is_test_image && !options->list) {
      std::fprintf(stderr,
                   "vantor-flash: this build carries the generated test image and refuses real "
                   "controllers.\nBuild with -DVANTOR_FIRMWARE=/path/to/firmware.bin, or use "
                   "--simulate or --replay FILE.\n");
      return kUsage;
    }
    owned = platform::hid::MakeSystemBackend(&error);
    if (!owned) {
      std::fprintf(stderr, "vantor-flash: %s; use --simulate or --replay FILE.\n", error.c_str());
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
    record.reset(std::fopen(options->record.c_str(), "w"));
    if (!record) {
      std::fprintf(stderr, "vantor-flash: cannot write %s\n", options->record.c_str());
      return kUsage;
    }
    recorder = std::make_unique<platform::hid::RecordingBackend>(*backend, record.get());
    backend = recorder.get();
  }

  Console console(stdout, isatty(STDOUT_FILENO) != 0);
  Console::Label status(console, "status");
  Console::Label version(console, "device version");
  g_hStatusLabel = &status;
  g_hVersionLabel = &version;

  if (options->replay.empty()) WaitForController(*backend, console, plug);
  CDownloader downloader(*backend);
  const int result = RunJob(downloader, options->version_only, console);
  g_hStatusLabel = nullptr;
  g_hVersionLabel = nullptr;
  if (controller) controller->Unplug();
  return result;
}

}  // namespace
}  // namespace vantor::cli

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return vantor::cli::Main(args);
}
