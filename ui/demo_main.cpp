// vantor-upgrade-demo: the dialog with the simulated controller built in. The controller
// attaches about a second after start, the upgrade runs, and it detaches a few seconds after the
// job has ended; the start screen comes back. Its options (below) drive it for the tests and the
// benchmarks.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/status_texts.h"
#include "platform/hid/sim/sim_bus.h"
#include "platform/process/command_line.h"
#include "platform/process/process.h"
#include "platform/ui/system_ui.h"
#include "sim/sim_controller.h"
#include "ui/app_resources.h"
#include "ui/usage.h"
#include "ui/vantor_dlg.h"

namespace {

using vantor::platform::process::Completion;
using vantor::platform::process::OptionRow;

// main() tells the options apart by the names given here, so a row that is added or renamed needs
// the matching comparison in its loop. The same table serves the parser and, through kCommandLine,
// the help.
constexpr std::array kOptions{
    OptionRow{"--screenshots", "", " DIR", true, Completion::kDirectory,
              "save start, mid, done, removed and about of the windows into DIR (PNG files from "
              "GTK, BMP files from Win32), then close"},
    OptionRow{"--measure", "", "", false, Completion::kNothing,
              "print start-up, memory and progress-display figures, then close"},
    OptionRow{"--close-after-job", "", "", false, Completion::kNothing,
              "close the window once the controller has been detached"},
    OptionRow{"--startup-only", "", "", false, Completion::kNothing,
              "close the window as soon as its first frame is drawn (with --measure)"},
    OptionRow{"--help", "-h", "", false, Completion::kNothing, "print this help"},
};

const vantor::ui::CommandLine kCommandLine{
    "vantor-upgrade-demo", kOptions,
    "The dialog with a simulated controller built in: it attaches about a second after start, "
    "is upgraded, and is detached a few seconds after its job ended. It talks to no real "
    "controller."};

using Clock = std::chrono::steady_clock;
// Set during static initialisation, before main() is entered, so ui-init-ms and first-frame-ms
// also cover the parsing of the command line.
const Clock::time_point process_start = Clock::now();

double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// A pausable story: waits that end early when the window closes.
class Story {
 public:
  // True when the whole time has passed, false as soon as Stop() is called: wait_for returns the
  // predicate's value, which is negated here. After Stop() each further call returns false at
  // once, so the plot thread leaves at its next wait.
  bool Wait(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex_);
    return !cv_.wait_for(lock, d, [&] { return stop_; });
  }
  template <class P>
  bool WaitUntil(P predicate) {
    // The predicate is tested before the first wait and then about every 5 ms, so a condition that
    // already holds gives true even after Stop().
    while (!predicate()) {
      if (!Wait(std::chrono::milliseconds(5))) return false;
    }
    return true;
  }
  void Stop() {
    {
      // Changed under the mutex, so that a waiter which has just tested stop_ and is about to
      // sleep cannot miss the notification.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  // Declared first and so destroyed last: the jthread is joined on every return from main().
  const std::jthread artwork = vantor::ui::DrawFirstFrameAhead();
  // The window system first: it takes its own options out of the command line (GTK's --display).
  vantor::platform::ui::SystemUi system =
      vantor::platform::ui::MakeSystemUi(argc, argv, VANTOR_APP_ID);
  std::string shots;
  bool measure = false, close_after = false, startup_only = false, help = false;
  // Copied only after MakeSystemUi, so that the options the window system took out do not reach
  // the reader, which does not know them.
  const std::vector<std::string> args(argv + 1, argv + argc);
  vantor::platform::process::ArgReader reader(kOptions, args);
  while (const OptionRow* row = reader.Next()) {
    const std::string_view option = row->name;
    // An option that needs the probe also sets close_after, which the check for instrumentation
    // further down relies on. A missing directory leaves close_after alone and shows up as
    // reader.failed().
    if (option == "--screenshots" && reader.Text("a directory", &shots)) close_after = true;
    if (option == "--measure") measure = close_after = true;
    if (option == "--startup-only") startup_only = true;
    if (option == "--close-after-job") close_after = true;
    if (option == "--help") help = true;
  }
  // Comes before the test for a backend, so the help and usage errors work even where no window
  // can be opened.
  if (const auto end = vantor::ui::EndOnHelpOrError(
          kCommandLine, help, reader.failed() ? reader.error() : std::string(), stdout, stderr,
          vantor::ui::UsageErrorBox(system.backend.get())))
    return *end;
  if (!system.backend) {
    std::fprintf(stderr, "vantor-upgrade-demo: %s; try vantor-flash --simulate\n",
                 system.why.c_str());
    return 3;
  }
  // Past this point probe is not null whenever measure, shots or close_after is set; capture() and
  // the closing steps of the plot use it without testing it again.
  if (close_after && !system.instrumentation) {
    std::fprintf(stderr, "vantor-upgrade-demo: this window system cannot be driven or measured\n");
    return vantor::ui::kUsageStatus;
  }

  if (measure) std::printf("ui-init-ms %.1f\n", MsSince(process_start));
  vantor::platform::hid::sim::Bus bus;
  vantor::platform::ui::Instrumentation* probe = system.instrumentation;
  vantor::ui::CVANTORDlg dlg(*system.backend, bus);
  auto controller =
      std::make_shared<vantor::sim::SimController>(bus, vantor::sim::Identity::kUpgrade);

  // Measurements: first frame, and for each progress value the moment the job set it and the
  // moment the bar first showed it.
  // Without instrumentation the story starts at once instead of at the first frame.
  std::atomic<double> first_frame_ms{probe ? -1.0 : 0.0};
  if (probe) {
    probe->OnFirstFrame([&] {
      first_frame_ms.store(MsSince(process_start));
      if (measure) std::printf("first-frame-ms %.1f\n", first_frame_ms.load());
      std::fflush(stdout);
      if (startup_only && dlg.Window()) dlg.Window()->EndDialog(vantor::platform::ui::kIdCancel);
    });
  }
  std::mutex m;
  // Both maps are keyed by progress value and guarded by m. try_emplace keeps the first moment of
  // each value, so later redraws of the same value do not move it.
  std::map<int, Clock::time_point> set_at, drawn_at;
  std::atomic<bool> sampling{true};
  std::thread sampler;
  if (measure) {
    probe->OnProgressDrawn([&](int pos) {
      std::lock_guard lock(m);
      drawn_at.try_emplace(pos, Clock::now());
    });
    // Polls the session every 100 microseconds and notes a value only when it differs from the
    // last one seen. A value that comes and goes between two polls is not recorded.
    sampler = std::thread([&] {
      int last = -1;
      while (sampling.load()) {
        const int p = dlg.Session().Now().progress;
        if (p != last) {
          std::lock_guard lock(m);
          set_at.try_emplace(p, Clock::now());
          last = p;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    });
  }

  auto capture = [&](const char* name) {
    if (shots.empty()) return;
    const std::string path = shots + "/" + name + probe->CaptureExtension();
    // The path is captured by copy because the posted function may run after capture() has
    // returned.
    probe->Post([probe, path] {
      if (!probe->CaptureTopDialog(path)) std::fprintf(stderr, "could not save %s\n", path.c_str());
    });
  };

  Story story;
  // The scripted run, on a thread of its own because DoModal() holds the main thread. Each step
  // gives up when Story reports the window closed. The waits of 300 ms and 700 ms after the first
  // frame make up the second before the controller is plugged in.
  std::thread plot([&] {
    if (startup_only) return;
    if (!story.WaitUntil([&] { return first_frame_ms.load() >= 0; })) return;
    if (!story.Wait(std::chrono::milliseconds(300))) return;
    capture("start");
    if (!story.Wait(std::chrono::milliseconds(700))) return;
    controller->Plug();
    if (!story.WaitUntil([&] { return dlg.Session().Now().progress >= 40; })) return;
    if (!story.Wait(std::chrono::milliseconds(300))) return;
    capture("mid");
    // Waits for the upgrade worker to finish, not for a progress value, so a job that fails also
    // moves the story on.
    if (!story.WaitUntil([&] { return dlg.Workers().Finished() >= 1; })) return;
    if (!story.Wait(std::chrono::milliseconds(400))) return;
    capture("done");
    if (!story.Wait(std::chrono::milliseconds(3000))) return;
    controller->Unplug();
    // The removal pauses the window for two seconds before the start screen returns.
    if (!story.Wait(std::chrono::milliseconds(2600))) return;
    capture("removed");
    if (!shots.empty()) {
      // The About box, opened as the window menu's item does it.
      probe->Post([&dlg] { dlg.OnSysCommand(0x0010); });
      if (!story.Wait(std::chrono::milliseconds(500))) return;
      capture("about");
      if (!story.Wait(std::chrono::milliseconds(300))) return;
      // Closes the About box, so that the main dialog can be ended below.
      probe->Post([probe] { probe->EndTopDialog(vantor::platform::ui::kIdOk); });
    }
    if (!close_after) return;
    if (!story.Wait(std::chrono::milliseconds(300))) return;
    probe->Post([&dlg] {
      // Tested because the user may have closed the window before this runs.
      if (dlg.Window()) dlg.Window()->EndDialog(vantor::platform::ui::kIdCancel);
    });
  });

  const int result = dlg.DoModal();
  // Stop() has to come before join(), or closing the window early would wait for the rest of the
  // story. Both threads use dlg and are therefore joined before it is destroyed.
  story.Stop();
  plot.join();
  sampling.store(false);
  if (sampler.joinable()) sampler.join();
  if (result == -1) {
    vantor::platform::ui::ShowFatalError(
        "vantor-upgrade-demo", "the window could not be opened (the debug output says why)");
    return 1;
  }

  if (measure && !startup_only) {
    double worst = 0, sum = 0;
    int n = 0;
    for (const auto& [value, t] : set_at) {
      auto it = drawn_at.find(value);
      // A value the bar never showed has no delay; it is left out of the count, the mean and the
      // maximum.
      if (it == drawn_at.end()) continue;
      // The sampler can notice a value a little after the bar has drawn it. Seen at 20.1 ms and
      // drawn at 20.0 ms would give -0.1, which counts as 0.
      const double d =
          std::max(0.0, std::chrono::duration<double, std::milli>(it->second - t).count());
      worst = std::max(worst, d);
      sum += d;
      ++n;
    }
    std::printf("progress-values %d\nprogress-delay-mean-ms %.1f\nprogress-delay-max-ms %.1f\n", n,
                n ? sum / n : 0.0, worst);
  }
  if (measure) {
    std::printf("peak-rss-kib %lld\n", vantor::platform::process::PeakMemoryKib());
  }
  return 0;
}
