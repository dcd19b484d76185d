// The station's own options, read by both of its front ends (vantor-flash --station and the
// station window's programs): each option's row, its limits and how its value is read, defined
// here once so that the same option means, allows and refuses the same everywhere.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/process/command_line.h"
#include "station/station.h"

namespace vantor::station {

// Most jobs at once and most simulated controllers: far more than the USB ports of a bench.
inline constexpr int kMaxControllers = 128;
// Most controllers a run may be told to wait for.
inline constexpr int kMaxCount = 1000000;
// Longest accepted timeout: a year, far beyond any wait a script means.
inline constexpr double kMaxTimeoutS = 365.0 * 24 * 3600;

// The rows of --jobs N, --count N and --log FILE. Their help says what they do in a station; a
// front end where they only apply to its station mode says so before it.
inline constexpr platform::process::OptionRow kJobsRow{
    "--jobs",
    "",
    " N",
    true,
    platform::process::Completion::kNothing,
    "run at most N jobs at once; the others wait their turn"};
inline constexpr platform::process::OptionRow kCountRow{
    "--count",
    "",
    " N",
    true,
    platform::process::Completion::kNothing,
    "stop after N controllers ended with PASS or FAIL"};
inline constexpr platform::process::OptionRow kLogRow{
    "--log",
    "",
    " FILE",
    true,
    platform::process::Completion::kFile,
    "append one JSON line to FILE for each controller that ended"};
// --timeout SECONDS: what it does in the station (vantor-flash's row says more, as its
// --timeout also serves a single job).
inline constexpr platform::process::OptionRow kTimeoutRow{
    "--timeout",
    "",
    " SECONDS",
    true,
    platform::process::Completion::kNothing,
    "fail a job whose controller sends nothing for SECONDS, and stop when none arrived for "
    "SECONDS and none is running"};

// Reads the value of the option `reader` is at, of row `row`, into `settings` when it is one of
// the station's own (--jobs, --count, --timeout, --log): true when it was one, whether or not its
// value was good (reader.failed() says); false for any other option.
bool ReadSetting(platform::process::ArgReader& reader, const platform::process::OptionRow& row,
                 Settings* settings);

// The number of simulated controllers in "--simulate=N", from 1 to kMaxControllers; false with
// the message when `value` is not one.
bool ParseSimulatedCount(std::string_view value, int* count, std::string* error);

}  // namespace vantor::station
