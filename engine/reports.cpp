#include "engine/reports.h"

#include <cstdio>

namespace vantor {

std::string FormatVersion(const FirmwareVersion& v) {
  // Two little-endian 16-bit words, the one from reply bytes 6..7 first.
  const unsigned high = static_cast<unsigned>(v[3]) * 256u + v[2];
  const unsigned low = static_cast<unsigned>(v[1]) * 256u + v[0];
  char text[16];
  std::snprintf(text, sizeof text, "%04x.%04x", high, low);
  return text;
}

}  // namespace vantor
