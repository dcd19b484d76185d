// The cumulative sector checksum table the device must report back after a transfer.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/firmware_image.h"

namespace vantor {

struct SectorChecksumTable {
  std::array<std::uint32_t, 112> entries{};
  std::int32_t count = 0;

  // The entries in use, each as four bytes, least significant first.
  std::vector<std::uint8_t> Bytes() const;
};

// Word sums of the image up to the end of each 4096-byte sector, the last entry running on over
// the 0xFF fill of the last data packet (fillCount bytes), rounded up to a whole word.
SectorChecksumTable BuildSectorChecksumTable(std::int32_t fillCount,
                                             ImageView image = g_FirmwareImage.bytes);

}  // namespace vantor
