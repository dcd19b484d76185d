// Facts about the running process, and its console.
#pragma once

#include <cstdio>

namespace vantor::platform::process {

// The most memory the process has held in RAM so far (peak resident set, peak working set), in
// KiB; -1 when the system cannot tell.
long long PeakMemoryKib();

// Readies `out` (stdout or stderr) for the program's text: UTF-8 everywhere, and on a terminal
// the control sequences a progress bar redraws itself with (carriage return, ESC [ K). True when
// `out` is such a terminal; false when it goes to a file or a pipe, or the console cannot
// interpret the sequences: then write plain lines.
bool PrepareConsoleOutput(std::FILE* out);

// How many columns the terminal `out` shows; 0 when it is not a terminal or cannot tell.
int ConsoleColumns(std::FILE* out);

}  // namespace vantor::platform::process
