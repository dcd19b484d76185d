// Image transfer: START_TRANSFER, then the image in 63-byte data packets, paced so the device
// has time to program each flash sector.
#include <algorithm>
#include <string>

#include "engine/downloader.h"
#include "platform/time/debug_output.h"

namespace vantor {

bool CDownloader::TransferImage(std::int32_t& fillCount) {
  g_ReportBuf = START_TRANSFER;
  if (!WriteReport(g_ReportBuf)) {
    platform::DebugOutput("START_TRANSFER not written\n");
    return false;
  }

  g_nProgress = 0;
  std::int32_t offset = 0;
  std::int32_t fill = 0;
  while (offset < FIRMWARE_IMAGE_SIZE) {
    g_ReportBuf.fill(0);
    g_ReportBuf[1] = DATA_MARKER;
    const std::int32_t n = std::min(FIRMWARE_IMAGE_SIZE - offset, DATA_PAYLOAD_SIZE);
    std::copy_n(m_Image.begin() + offset, n, g_ReportBuf.begin() + 2);
    if (n < DATA_PAYLOAD_SIZE) {
      std::fill(g_ReportBuf.begin() + 2 + n, g_ReportBuf.end(), std::uint8_t{0xFF});
      fill += DATA_PAYLOAD_SIZE - n;
    }
    if (!WriteReport(g_ReportBuf)) {
      platform::DebugOutput("data packet not written at image offset " + std::to_string(offset) +
                            "\n");
      return false;
    }

    // The percentage counts the bytes sent before this packet, so the transfer never shows 100.
    const auto percent =
        static_cast<std::int32_t>(std::int64_t{100} * offset / FIRMWARE_IMAGE_SIZE);
    g_nProgress = percent;
    g_strProgress.Set(FormatPercent(percent));

    // A packet whose positions hold the last byte of a flash sector is followed by the long
    // pause the device needs to program that sector (the fill of the last packet counts).
    const bool completes_sector =
        (offset + DATA_PAYLOAD_SIZE) % FLASH_SECTOR_SIZE < DATA_PAYLOAD_SIZE;
    Pause(completes_sector ? 60 : 3);
    offset += DATA_PAYLOAD_SIZE;
  }
  fillCount = fill;
  return true;
}

}  // namespace vantor
