#include "ui/station/station_app.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/hid/sim/sim_bus.h"
#include "platform/process/process.h"
#include "platform/ui/system_ui.h"
#include "sim/plug_schedule.h"
#include "ui/app_resources.h"
#include "ui/station/station_window.h"

namespace vantor::ui {
namespace {

using Clock = std::chrono::steady_clock;

bool Number(const std::string& text, int low, int high, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < low || v > high) return false;
  *out = static_cast<int>(v);
  return true;
}

// The demo's controllers: every third through the mode switch, the fourth with a flash that
// corrupts a sector (its checksums disagree: FAIL), the seventh pulled out mid-transfer.
std::vector<sim::PlugPlan> DemoPlans(int count) {
  std::vector<sim::PlugPlan> plans = sim::EveryThirdSwitches(count);
  if (count > 3) {
    plans[3].faults.corrupt_flash_at = 5 * 4096 + 17;
    plans[3].faults.when_starved = sim::Faults::Starved::kRepeatLast;
  }
  if (count > 6) plans[6].faults.unplug_at_write = 900;
  return plans;
}

}  // namespace

std::string StationUsage(bool demo) {
  std::string usage = demo ? "usage: vantor-station-demo" : "usage: vantor-station";
  usage += " [--jobs N] [--count N] [--timeout SECONDS] [--log FILE] [--labels FILE]";
  if (demo)
    usage +=
        " [--simulate=N] [--screenshot FILE] [--measure] [--close-when-done] [--size WIDTHxHEIGHT]";
  return usage;
}

std::optional<StationArgs> ParseStationArgs(const std::vector<std::string>& args, bool demo,
                                            std::string* error) {
  StationArgs a;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string* out) {
      const std::size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        *out = arg.substr(eq + 1);
        return true;
      }
      if (i + 1 >= args.size()) return false;
      *out = args[++i];
      return true;
    };
    const std::string name = arg.substr(0, arg.find('='));
    std::string v;
    if (name == "--jobs" || name == "--count" || name == "--simulate" || name == "--timeout" ||
        name == "--slots") {
      if (name == "--simulate" && !demo) {
        *error = "--simulate is the demo's (vantor-station-demo)";
        return std::nullopt;
      }
      int n = 0;
      if (!value(&v) || !Number(v, name == "--simulate" || name == "--slots" ? 1 : 0,
                                name == "--timeout" ? 86400 : 64, &n)) {
        *error = name + " takes a whole number" +
                 (name == "--timeout" ? std::string(" of seconds") : std::string(" up to 64"));
        return std::nullopt;
      }
      if (name == "--jobs") a.jobs = n;
      if (name == "--count") a.count = n;
      if (name == "--simulate") a.simulate = n;
      if (name == "--timeout") a.timeout_s = n;
      if (name == "--slots") a.slots = n;
    } else if (name == "--log" || name == "--labels" || (demo && name == "--screenshot")) {
      if (!value(&v) || v.empty()) {
        *error = name + " takes a file name";
        return std::nullopt;
      }
      (name == "--log" ? a.log : name == "--labels" ? a.labels : a.screenshot) = v;
    } else if (demo && name == "--size") {
      // Pixels, "800x600".
      const std::size_t x = value(&v) ? v.find('x') : std::string::npos;
      if (x == std::string::npos || !Number(v.substr(0, x), 100, 16384, &a.width) ||
          !Number(v.substr(x + 1), 100, 16384, &a.height)) {
        *error = "--size takes WIDTHxHEIGHT in pixels (100 to 16384 each)";
        return std::nullopt;
      }
    } else if (demo && arg == "--measure") {
      a.measure = true;
    } else if (demo && arg == "--close-when-done") {
      a.close_when_done = true;
    } else {
      *error = "unknown option " + arg;
      return std::nullopt;
    }
  }
  return a;
}

int StationAppMain(int argc, char** argv, bool demo, const char* app_id,
                   const SystemHid& system_hid_factory) {
  const Clock::time_point start = Clock::now();
  const char* program = demo ? "vantor-station-demo" : "vantor-station";
  const std::jthread artwork = DrawFirstFrameAhead();
  platform::ui::SystemUi system = platform::ui::MakeSystemUi(argc, argv, app_id);
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  const std::optional<StationArgs> parsed = ParseStationArgs(args, demo, &error);
  if (!parsed) {
    std::fprintf(stderr, "%s: %s\n%s\n", program, error.c_str(), StationUsage(demo).c_str());
    return 2;
  }
  const StationArgs& a = *parsed;
  if (!system.backend) {
    std::fprintf(stderr, "%s: %s\n", program, system.why.c_str());
    return 3;
  }
  platform::ui::Instrumentation* probe = system.instrumentation;
  if ((a.measure || !a.screenshot.empty() || a.close_when_done || a.width > 0) && !probe) {
    std::fprintf(stderr, "%s: this window system cannot be driven or measured\n", program);
    return 2;
  }

  StationWindowOptions options;
  options.caption = demo ? "Vantor Station (demo)" : "Vantor Station";
  options.settings.jobs = a.jobs;
  options.settings.count = a.count;
  options.settings.timeout_s = a.timeout_s;
  options.settings.run = station::MakeRunInfo(program, VANTOR_VERSION);
  if (demo && options.settings.count == 0) options.settings.count = a.simulate;
  options.settings.log = a.log;
  if (options.settings.log.empty()) {
    options.settings.log = tiles::DefaultLogPath(&error);
    if (options.settings.log.empty()) {
      platform::ui::ShowFatalError(program, error);
      return 2;
    }
  }
  if (!a.labels.empty()) {
    tiles::Labels labels;
    if (!tiles::LoadLabels(a.labels, &labels, &error)) {
      platform::ui::ShowFatalError(program, error);
      return 2;
    }
    for (const std::string& p : labels.problems)
      std::fprintf(stderr, "%s: %s: %s\n", program, a.labels.c_str(), p.c_str());
    options.labels = std::move(labels.by_port);
    options.label_problems = std::move(labels.problems);
  }
  options.slots = a.slots > 0               ? a.slots
                  : demo                    ? a.simulate
                  : !options.labels.empty() ? static_cast<int>(options.labels.size())
                                            : 16;

  // The bus: simulated controllers on a schedule, or the system's.
  platform::hid::sim::Bus bus;
  std::unique_ptr<sim::PlugSchedule> plugs;
  std::unique_ptr<platform::hid::Backend> system_hid;
  platform::hid::Backend* hid = &bus;
  if (demo) {
    plugs = std::make_unique<sim::PlugSchedule>(bus, DemoPlans(a.simulate));
    options.started = [&plugs] { plugs->Start(); };
  } else {
    if (system_hid_factory) system_hid = system_hid_factory(&error);
    if (!system_hid) {
      platform::ui::ShowFatalError(program, error);
      return 3;
    }
    hid = system_hid.get();
  }

  StationWindow window(*system.backend, *hid, options);
  if (!window.Prepare(&error)) {
    platform::ui::ShowFatalError(program, error);
    return 2;
  }
  std::atomic<double> first_frame_ms{-1};
  std::atomic<double> first_frame_cpu_s{-1};  // start-up's processor time, told apart from the run's
  if (probe) {
    probe->OnFirstFrame([&] {
      first_frame_ms.store(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      first_frame_cpu_s.store(platform::process::CpuSeconds());
    });
  }
  Clock::time_point ended_at{};
  std::jthread closer;
  window.OnRunEnded([&] {
    ended_at = Clock::now();
    if (!a.screenshot.empty() || a.close_when_done) {
      // Let the last frame be drawn, then take it and close.
      closer = std::jthread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        probe->Post([&] {
          if (!window.Window()) return;
          if (!a.screenshot.empty() && !probe->CaptureTopDialog(a.screenshot))
            std::fprintf(stderr, "%s: could not save %s\n", program, a.screenshot.c_str());
          window.Window()->EndDialog(platform::ui::kIdOk);
        });
      });
    }
  });
  if (a.width > 0) {
    // Runs once the window's loop runs, the window open.
    probe->Post([&] {
      if (!probe->ResizeTopDialog(a.width, a.height))
        std::fprintf(stderr, "%s: could not resize the window to %dx%d\n", program, a.width,
                     a.height);
    });
  }
  const int result = window.DoModal();
  if (result == -1) {
    platform::ui::ShowFatalError(program,
                                 "the window could not be opened (the debug output says why)");
    return 3;
  }
  const station::RunEnd end = window.End();
  // What the window showed last, for whoever checks it against the log.
  std::printf("counters: %s\n", window.CountersText().c_str());
  for (const tiles::Tile& t : window.Tiles()) {
    std::printf("tile %s: %s%s%s\n", t.label.c_str(), t.status.c_str(),
                t.reason.empty() ? "" : ": ", t.reason.c_str());
  }
  std::printf("log: %s\n", options.settings.log.c_str());
  if (a.measure) {
    const double run_s = ended_at == Clock::time_point{}
                             ? 0
                             : std::chrono::duration<double>(ended_at - start).count();
    std::printf("first-frame-ms %.1f\n", first_frame_ms.load());
    std::printf("run-s %.2f\nrefreshes-per-s %.1f\n", run_s,
                run_s > 0 ? window.Refreshes() / run_s : 0.0);
    std::printf("peak-rss-kib %lld\n", platform::process::PeakMemoryKib());
    std::printf("cpu-s %.3f\ncpu-s-at-first-frame %.3f\n", platform::process::CpuSeconds(),
                first_frame_cpu_s.load());
  }
  std::fflush(stdout);
  if (end.cancelled) return 130;
  return end.failed > 0 ? 1 : 0;
}

}  // namespace vantor::ui
