// One controller's job in the station, on the engine: open the controller at its port, upgrade
// it (or, on its mode-switch identity, send it into its upgrade mode), end it as every job ends.
#pragma once

#include <memory>

#include "cli/station_run.h"
#include "platform/hid/hid.h"
#include "platform/time/clock.h"

namespace vantor::cli::station {

// A job on `backend`, which lists only the controller's port, pausing on `clock`. `verbose`: its
// debug lines go to standard error, each headed by the port.
//
// Every job paces its own controller on a thread of its own: a spin to the exact end of each
// pause would cost every running job a share of a processor, so on the real clock the pauses
// end at their wake-up instead, never early.
std::unique_ptr<Job> MakeEngineJob(
    platform::hid::Backend& backend, bool verbose,
    platform::Clock& clock = platform::SystemClock(platform::Spin::kThrifty));

}  // namespace vantor::cli::station
