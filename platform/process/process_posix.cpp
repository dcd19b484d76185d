#include <sys/resource.h>

#include "platform/process/process.h"

namespace vantor::platform::process {

long long PeakMemoryKib() {
  rusage ru{};
  if (getrusage(RUSAGE_SELF, &ru) != 0) return -1;
  return ru.ru_maxrss;  // KiB on Linux
}

}  // namespace vantor::platform::process
