// vantor-flash --station: the station on the bus the program chose, with N simulated controllers
// for --simulate=N.
#pragma once

#include <functional>

#include "cli/options.h"
#include "platform/hid/hid.h"
#include "platform/hid/sim/sim_bus.h"

namespace vantor::cli {

// Runs the station and returns the exit status. `bus` is the simulated bus when `options` ask for
// simulated controllers (and `backend` is then that bus). `route` is handed the function that
// Ctrl-C and termination should reach while the station runs (it returns whether the station
// takes a further request), and an empty one when it ends.
int StationMain(const Options& options, platform::hid::Backend& backend,
                platform::hid::sim::Bus* bus,
                const std::function<void(std::function<bool(int)>)>& route);

}  // namespace vantor::cli
