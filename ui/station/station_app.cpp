/*
 * Runs the station window's program from the command line to the exit status, for real and for
 * simulated controllers alike. StationAppMain brings up the window system, has the options parsed
 * against the table of the program at hand, turns them into StationWindowOptions and chooses the
 * bus the window listens on. StationWindow then does the work inside DoModal(), and what it showed
 * last is printed once that returns. Callbacks given to the window and to the instrumentation
 * refer to locals of StationAppMain, so the order in which those are declared matters.
 */
#include "ui/station/station_app.h"

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/hid/sim/sim_bus.h"
#include "platform/process/process.h"
#include "platform/ui/system_ui.h"
#include "sim/plug_schedule.h"
#include "station/options.h"
#include "ui/app_resources.h"
#include "ui/station/station_window.h"

namespace vantor::ui {
namespace {

using Clock = std::chrono::steady_clock;

// The demo's controllers: every third through the mode switch, the fourth with a flash that
// corrupts a sector (its checksums disagree: FAIL), the seventh pulled out mid-transfer.
std::vector<sim::PlugPlan> DemoPlans(int count) {
  // The index is one below the controller's place, so the fault of the fourth needs a count above
  // 3 and that of the seventh a count above 6: --simulate=5 has the corrupted flash but no
  // unplugging, --simulate=3 neither. The corrupted byte is at 5 * 4096 + 17 = 20497, byte 17 of
  // the sixth block of 4096.
  std::vector<sim::PlugPlan> plans = sim::EveryThirdSwitches(count);
  if (count > 3) {
    plans[3].faults.corrupt_flash_at = 5 * 4096 + 17;
    plans[3].faults.when_starved = sim::Faults::Starved::kRepeatLast;
  }
  if (count > 6) plans[6].faults.unplug_at_write = 900;
  return plans;
}

using platform::process::Completion;
using platform::process::OptionRow;

// vantor-station's options: the station's own, then the window's.
constexpr std::array kStationRows{
    station::kJobsRow,
    station::kCountRow,
    station::kTimeoutRow,
    station::kLogRow,
    OptionRow{"--labels", "", " FILE", true, Completion::kFile,
              "name the slots from FILE, in lines of port = label"},
    OptionRow{"--slots", "", " N", true, Completion::kNothing,
              "show N tiles (by default one per label of the label file, else 16; in the demo "
              "one per controller)"},
    OptionRow{"--help", "-h", "", false, Completion::kNothing, "print this help"},
};
// The demo's: vantor-station's, with its own before --help.
constexpr std::array kDemoRows{
    kStationRows[0],
    kStationRows[1],
    kStationRows[2],
    kStationRows[3],
    kStationRows[4],
    kStationRows[5],
    OptionRow{"--simulate", "", "=N", false, Completion::kNothing,
              "N simulated controllers (8 unless given), every third through the mode switch, "
              "the fourth with a flash that corrupts a sector, the seventh pulled out during its "
              "transfer"},
    OptionRow{"--screenshot", "", " FILE", true, Completion::kFile,
              "once the run ended, save the window as a picture in FILE, then close it"},
    OptionRow{"--measure", "", "", false, Completion::kNothing,
              "print the start-up time, refreshes per second, peak memory and processor time at "
              "the end"},
    OptionRow{"--close-when-done", "", "", false, Completion::kNothing,
              "close the window once the run ended"},
    OptionRow{"--size", "", " WIDTHxHEIGHT", true, Completion::kNothing,
              "once the window is open, resize its client area to WIDTHxHEIGHT pixels (100 to "
              "16384 each)"},
    kStationRows[6],
};

// The help text of --size in kDemoRows spells these limits out as literals, so it has to be
// changed along with them.
constexpr int kMinSide = 100, kMaxSide = 16384;

// "800x600", each side from kMinSide to kMaxSide pixels.
bool ParseSize(const std::string& text, int* width, int* height) {
  // Splits at the first lower-case x: "800x600" gives "800" and "600", while "800X600" has none
  // and is refused. ParseNumber is handed the upper limit, the lower one is tested here, so
  // "90x600" fails. The outputs are written only when both sides are good.
  const std::size_t x = text.find('x');
  if (x == std::string::npos) return false;
  int w = 0, h = 0;
  if (!platform::process::ParseNumber(text.substr(0, x), kMaxSide, &w) ||
      !platform::process::ParseNumber(text.substr(x + 1), kMaxSide, &h) || w < kMinSide ||
      h < kMinSide)
    return false;
  *width = w;
  *height = h;
  return true;
}

}  // namespace

// The spans point into constexpr arrays at namespace scope, so they stay valid after the return.
// Rows taken into kDemoRows by index keep the two programs alike; a row added to kStationRows
// shifts --help and needs its own line there.
std::span<const OptionRow> StationOptionTable(bool demo) {
  if (demo) return kDemoRows;
  return kStationRows;
}

CommandLine StationCommandLine(bool demo) {
  if (demo)
    return {"vantor-station-demo", kDemoRows,
            "The station window with simulated controllers plugged in on a schedule; it talks to "
            "no real controller."};
  return {"vantor-station", kStationRows,
          "Upgrades every game controller plugged in, each in a job of its own, all at once, "
          "and shows one tile per slot of the bench."};
}

// Values are collected in a and settings and handed over only when the reader has not failed, so a
// caller never sees half a command line. The reader holds the error; this function adds its own
// through Fail() for values that have the right form but are not acceptable.
std::optional<StationArgs> ParseStationArgs(const std::vector<std::string>& args, bool demo,
                                            std::string* error) {
  platform::process::ArgReader reader(StationOptionTable(demo), args);
  StationArgs a;
  station::Settings settings;
  while (const OptionRow* row = reader.Next()) {
    const std::string_view option = row->name;
    // The station's own rows are tried first; true means the row has been dealt with, and only the
    // window's and the demo's rows reach the chain below.
    if (station::ReadSetting(reader, *row, &settings)) continue;
    if (option == "--labels") {
      reader.Text("a file name", &a.labels);
    } else if (option == "--slots") {
      reader.Number(station::kMaxControllers, &a.slots);
    } else if (option == "--simulate") {
      std::string why;
      // The row is declared as taking no separate argument, so the number counts only when
      // attached: --simulate=5 works, a bare --simulate is an error. Without the option,
      // StationArgs keeps kDemoControllers.
      if (!reader.attached())
        reader.Fail("--simulate needs the number of controllers: --simulate=N");
      else if (!station::ParseSimulatedCount(*reader.attached(), &a.simulate, &why))
        reader.Fail(std::move(why));
    } else if (option == "--screenshot") {
      reader.Text("a file name", &a.screenshot);
    } else if (option == "--size") {
      std::string size;
      // ParseSize runs only when Text() has delivered a value, so a missing value keeps the
      // reader's own message.
      if (reader.Text("WIDTHxHEIGHT", &size) && !ParseSize(size, &a.width, &a.height))
        reader.Fail("--size " + size + ": WIDTHxHEIGHT in pixels from " + std::to_string(kMinSide) +
                    " to " + std::to_string(kMaxSide) + " each expected");
    } else if (option == "--measure") {
      a.measure = true;
    } else if (option == "--close-when-done") {
      a.close_when_done = true;
    } else if (option == "--help") {
      a.help = true;
    }
  }
  if (reader.failed()) {
    *error = reader.error();
    // vantor-station has no --simulate row, so the reader fails on it; the general message is
    // replaced by one that names the program which has it.
    if (!demo && reader.name() == "--simulate")
      *error = "--simulate is the demo's (vantor-station-demo)";
    return std::nullopt;
  }
  a.jobs = settings.jobs;
  a.count = settings.count;
  a.timeout_s = settings.timeout_s;
  a.log = settings.log;
  return a;
}

// Help is honoured only when the whole command line parsed; with any wrong option the error wins.
std::optional<int> ReadStationCommandLine(const std::vector<std::string>& args, bool demo,
                                          std::FILE* out, std::FILE* err,
                                          platform::ui::Backend* box, StationArgs* parsed) {
  const CommandLine line = StationCommandLine(demo);
  std::string error;
  std::optional<StationArgs> a = ParseStationArgs(args, demo, &error);
  // The code below dereferences a, so a failed parse has to end here: its error text is what makes
  // EndOnHelpOrError return a status.
  if (const auto end =
          EndOnHelpOrError(line, a && a->help, a ? std::string() : error, out, err, box))
    return end;
  *parsed = std::move(*a);
  return std::nullopt;
}

int StationAppMain(int argc, char** argv, bool demo, const char* app_id,
                   const SystemHid& system_hid_factory) {
  // Taken before the window system starts, so first-frame-ms and run-s both include that start-up.
  const Clock::time_point start = Clock::now();
  const char* program = demo ? "vantor-station-demo" : "vantor-station";
  const std::jthread artwork = DrawFirstFrameAhead();
  // The window system first: it takes its own options out of the command line (GTK's --display).
  platform::ui::SystemUi system = platform::ui::MakeSystemUi(argc, argv, app_id);
  const std::vector<std::string> args(argv + 1, argv + argc);
  StationArgs a;
  if (const std::optional<int> status = ReadStationCommandLine(
          args, demo, stdout, stderr, UsageErrorBox(system.backend.get()), &a))
    return *status;
  std::string error;
  // Tested after the command line, so that --help and usage errors are answered without a window
  // system as well.
  if (!system.backend) {
    std::fprintf(stderr, "%s: %s\n", program, system.why.c_str());
    return 3;
  }
  platform::ui::Instrumentation* probe = system.instrumentation;
  // The callbacks below that capture, resize or close the window call probe without testing it;
  // this check is what allows that.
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
  // A count of 0 means that none was given. The demo then takes the number of simulated
  // controllers, 8 by default, so that its run can reach the count and end by itself.
  if (demo && options.settings.count == 0) options.settings.count = a.simulate;
  options.settings.log = a.log;
  // An empty path from DefaultLogPath is its sign of failure, with the reason in error; the
  // program does not start without a log.
  if (options.settings.log.empty()) {
    options.settings.log = tiles::DefaultLogPath(&error);
    if (options.settings.log.empty()) {
      platform::ui::ShowFatalError(program, error);
      return 2;
    }
  }
  if (!a.labels.empty()) {
    tiles::Labels labels;
    // Only a file that cannot be loaded ends the program. Problems inside it are printed here and
    // then moved into the options, so that the window can show them too; the printing has to come
    // first.
    if (!tiles::LoadLabels(a.labels, &labels, &error)) {
      platform::ui::ShowFatalError(program, error);
      return 2;
    }
    for (const std::string& p : labels.problems)
      std::fprintf(stderr, "%s: %s: %s\n", program, a.labels.c_str(), p.c_str());
    options.labels = std::move(labels.by_port);
    options.label_problems = std::move(labels.problems);
  }
  // The first rule that applies wins: --slots 12 gives 12 tiles; the demo otherwise one per
  // controller, even with a label file; a file with 20 labels gives 20; anything else gives
  // kDefaultSlots. The window limits the result to 1 to 64.
  options.slots = a.slots > 0               ? a.slots
                  : demo                    ? a.simulate
                  : !options.labels.empty() ? static_cast<int>(options.labels.size())
                                            : kDefaultSlots;

  // The bus: simulated controllers on a schedule, or the system's.
  platform::hid::sim::Bus bus;
  // Declared before the window, and so destroyed after it: the window keeps a reference to the
  // chosen bus, and the started callback refers to plugs.
  std::unique_ptr<sim::PlugSchedule> plugs;
  std::unique_ptr<platform::hid::Backend> system_hid;
  platform::hid::Backend* hid = &bus;
  if (demo) {
    plugs = std::make_unique<sim::PlugSchedule>(bus, DemoPlans(a.simulate));
    // The schedule is not started here but handed to the window, which passes it to the station's
    // run; no simulated controller is plugged in before that run exists.
    options.started = [&plugs] { plugs->Start(); };
  } else {
    if (system_hid_factory) system_hid = system_hid_factory(&error);
    if (!system_hid) {
      platform::ui::ShowFatalError(program, error);
      return 3;
    }
    hid = system_hid.get();
  }

  // The window takes the options by value, so this copy stays whole and its log path can still be
  // printed at the end.
  StationWindow window(*system.backend, *hid, options);
  if (!window.Prepare(&error)) {
    platform::ui::ShowFatalError(program, error);
    return 2;
  }
  std::atomic<double> first_frame_ms{-1};
  std::atomic<double> first_frame_cpu_s{
      -1};  // start-up's processor time, told apart from the run's
  if (probe) {
    probe->OnFirstFrame([&] {
      first_frame_ms.store(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      first_frame_cpu_s.store(platform::process::CpuSeconds());
    });
  }
  // Stays at the clock's epoch when the window is closed before the run has ended by itself; the
  // figures below take that as no run time.
  Clock::time_point ended_at{};
  // Declared after the window and the values its function uses, so its destructor joins the thread
  // while they still exist.
  std::jthread closer;
  window.OnRunEnded([&] {
    ended_at = Clock::now();
    if (!a.screenshot.empty() || a.close_when_done) {
      // Let the last frame be drawn, then take it and close.
      closer = std::jthread([&] {
        // This waits on a thread of its own because the run-ended callback is called on the
        // user-interface thread, where a sleep would hold up the very frame to be captured.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        probe->Post([&] {
          // The user may have closed the window during those 400 ms. The picture has to be taken
          // before EndDialog, while the dialog is still there.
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
  // DoModal() joins the run's thread before it returns, so the end, the counters and the tiles no
  // longer change from here on.
  const station::RunEnd end = window.End();
  // What the window showed last, for whoever checks it against the log.
  std::printf("counters: %s\n", window.CountersText().c_str());
  for (const tiles::Tile& t : window.Tiles()) {
    std::printf("tile %s: %s%s%s\n", t.label.c_str(), t.status.c_str(),
                t.reason.empty() ? "" : ": ", t.reason.c_str());
  }
  std::printf("log: %s\n", options.settings.log.c_str());
  if (a.measure) {
    // Without an ended run the time is 0, and the test on it below avoids a division by zero. A
    // run that ended 12.5 s after the start with 125 refreshes prints 10.0 per second.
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
  // Closing the window is the user's stop, as a Ctrl-C is the terminal station's.
  return station::ExitStatus(end, SIGINT);
}

}  // namespace vantor::ui
