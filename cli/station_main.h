// vantor-flash --station: the station on the bus the program chose, with N simulated controllers
// for --simulate=N, shown on the terminal; two-stage Ctrl-C and the exit status.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>

#include "cli/options.h"
#include "platform/hid/hid.h"
#include "platform/hid/sim/sim_bus.h"
#include "station/station.h"

namespace vantor::cli {

// A station run on the terminal: the station, its rows or lines on `out`, the complaints on
// `err`, and what Ctrl-C and termination do to it.
class StationRun {
 public:
  StationRun(platform::hid::Backend& backend, station::Settings settings, station::JobFactory jobs,
             std::FILE* out, std::FILE* err, bool terminal, int columns = 0, int rows = 0);
  ~StationRun();

  // Runs until there is nothing more to do and returns the exit status. `started` runs once
  // arrivals are heard (simulated controllers plug in there).
  int Run(const std::function<void()>& started = {});

  // From any thread: SIGINT the first time takes no new controllers and lets the running jobs
  // finish; SIGTERM (or a second SIGINT) cancels the running jobs at once. Returns whether a
  // further request would still do something here (after the first SIGINT only).
  bool Interrupt(int signal);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// Runs the station and returns the exit status. `bus` is the simulated bus when `options` ask for
// simulated controllers (and `backend` is then that bus). `route` is handed the function that
// Ctrl-C and termination should reach while the station runs (it returns whether the station
// takes a further request), and an empty one when it ends.
int StationMain(const Options& options, platform::hid::Backend& backend,
                platform::hid::sim::Bus* bus,
                const std::function<void(std::function<bool(int)>)>& route);

}  // namespace vantor::cli
