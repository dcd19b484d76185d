// The station window's programs: vantor-station (real controllers) and vantor-station-demo
// (simulated controllers plugged in on a schedule). Both parse the same options and run the
// same window; only the bus differs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/hid/hid.h"
#include "platform/process/command_line.h"
#include "ui/usage.h"

namespace vantor::ui {

// The demo's controllers unless --simulate=N says otherwise.
inline constexpr int kDemoControllers = 8;
// The window's tiles unless --slots, the label file or the demo says otherwise.
inline constexpr int kDefaultSlots = 16;

struct StationArgs {
  int jobs = 0;
  int count = 0;
  double timeout_s = 0;
  std::string log;                  // empty: today's file in the user's state folder
  std::string labels;               // the label file; empty: none
  int simulate = kDemoControllers;  // the demo's controllers
  int slots = 0;                    // tiles; 0: from the labels, the demo's controllers, or 16
  // For the tests and the benchmarks (the demo): save the window as a picture once the run
  // ended, print figures, close once the run ended.
  std::string screenshot;
  bool measure = false;
  bool close_when_done = false;
  // The demo: the window's client area resized to this many pixels once it is open, as the user
  // would by dragging its border (0: as it opens).
  int width = 0, height = 0;
  bool help = false;
};

// The table of options of vantor-station, or with `demo` of vantor-station-demo (the same, then
// the demo's own: --simulate=N and those that drive it for the tests and the benchmarks). The
// station's options are its own rows (station/options.h), as vantor-flash --station has them.
std::span<const platform::process::OptionRow> StationOptionTable(bool demo);
// The program's name, options and description, for its help and its usage errors.
CommandLine StationCommandLine(bool demo);

// The options of `args` (without the program's name); nullopt with the reason when one is wrong.
std::optional<StationArgs> ParseStationArgs(const std::vector<std::string>& args, bool demo,
                                            std::string* error);
// What the program does with its command line before its window opens: nullopt with `*parsed`
// when it goes on; otherwise the status it ends with: 0 after printing the help to `out`, 2
// after a usage error told on `err` and, when `box` is not null, in its message box.
std::optional<int> ReadStationCommandLine(const std::vector<std::string>& args, bool demo,
                                          std::FILE* out, std::FILE* err,
                                          platform::ui::Backend* box, StationArgs* parsed);

// The program: parses the options, opens the window and runs it; returns the exit status
// (0 all passed, 1 a controller failed, 2 usage, 3 no window).
// `system_hid` makes the system's HID bus for real controllers (empty for the demo).
using SystemHid = std::function<std::unique_ptr<platform::hid::Backend>(std::string* why)>;
int StationAppMain(int argc, char** argv, bool demo, const char* app_id,
                   const SystemHid& system_hid = {});

}  // namespace vantor::ui
