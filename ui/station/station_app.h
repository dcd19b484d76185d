// The station window's programs: vantor-station (real controllers) and vantor-station-demo
// (simulated controllers plugged in on a schedule). Both parse the same options and run the
// same window; only the bus differs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/hid/hid.h"

namespace vantor::ui {

struct StationArgs {
  int jobs = 0;
  int count = 0;
  double timeout_s = 0;
  std::string log;     // empty: today's file in the user's state folder
  std::string labels;  // the label file; empty: none
  int simulate = 8;    // the demo's controllers
  int slots = 0;       // tiles; 0: from the labels, the demo's controllers, or 16
  // For the tests and the benchmarks (the demo): save the window as a picture once the run
  // ended, print figures, close once the run ended.
  std::string screenshot;
  bool measure = false;
  bool close_when_done = false;
  // The demo: the window's client area resized to this many pixels once it is open, as the user
  // would by dragging its border (0: as it opens).
  int width = 0, height = 0;
};

// The options of `args` (without the program's name); nullopt with the reason when one is wrong.
// `demo`: --simulate=N is allowed.
std::optional<StationArgs> ParseStationArgs(const std::vector<std::string>& args, bool demo,
                                            std::string* error);
std::string StationUsage(bool demo);

// The program: parses the options, opens the window and runs it; returns the exit status
// (0 all passed, 1 a controller failed, 2 usage, 3 no window).
// `system_hid` makes the system's HID bus for real controllers (empty for the demo).
using SystemHid = std::function<std::unique_ptr<platform::hid::Backend>(std::string* why)>;
int StationAppMain(int argc, char** argv, bool demo, const char* app_id,
                   const SystemHid& system_hid = {});

}  // namespace vantor::ui
