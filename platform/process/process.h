// Facts about the running process that the programs report.
#pragma once

namespace vantor::platform::process {

// The most memory the process has held in RAM so far (peak resident set, peak working set), in
// KiB; -1 when the system cannot tell.
long long PeakMemoryKib();

}  // namespace vantor::platform::process
