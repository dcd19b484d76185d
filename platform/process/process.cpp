// The parts of process.h that are the same on every system.
#include "platform/process/process.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace vantor::platform::process {

std::string FormatIsoTime(const std::tm& tm, int ms) {
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return text;
}

std::int64_t UnixMsNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace vantor::platform::process
