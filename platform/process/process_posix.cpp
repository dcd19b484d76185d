#include <sys/resource.h>
#include <unistd.h>

#include "platform/process/process.h"

namespace vantor::platform::process {

long long PeakMemoryKib() {
  rusage ru{};
  if (getrusage(RUSAGE_SELF, &ru) != 0) return -1;
  return ru.ru_maxrss;  // KiB on Linux
}

bool PrepareConsoleOutput(std::FILE* out) {
  // Terminals here take UTF-8 and the control sequences as they are.
  return isatty(fileno(out)) != 0;
}

// A terminal window stays open when its program ends.
void HoldOwnConsoleAtExit() {}

}  // namespace vantor::platform::process
