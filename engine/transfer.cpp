// Image transfer: START_TRANSFER, then the image in 63-byte data packets, paced so the device
// has time to program each flash sector.
#include <algorithm>
#include <string>

#include "engine/downloader.h"

namespace vantor {

StepStatus CDownloader::TransferImage(std::int32_t& fillCount) {
  Job& job = *job_;
  Report& buf = job.report_buf_;
  buf = START_TRANSFER;
  if (StepStatus s = Send(buf, "START_TRANSFER"); !s.ok()) return s;

  job.SetProgress(0);
  std::int32_t offset = 0;
  std::int32_t fill = 0;
  while (offset < FIRMWARE_IMAGE_SIZE) {
    buf.fill(0);
    buf[1] = DATA_MARKER;
    const std::int32_t n = std::min(FIRMWARE_IMAGE_SIZE - offset, DATA_PAYLOAD_SIZE);
    std::copy_n(image_.begin() + offset, n, buf.begin() + 2);
    if (n < DATA_PAYLOAD_SIZE) {
      std::fill(buf.begin() + 2 + n, buf.end(), std::uint8_t{0xFF});
      fill += DATA_PAYLOAD_SIZE - n;
    }
    if (StepStatus s = Send(buf, "data packet", " at image offset " + std::to_string(offset));
        !s.ok())
      return s;

    // The percentage counts the bytes sent before this packet, so the transfer never shows 100.
    const auto percent =
        static_cast<std::int32_t>(std::int64_t{100} * offset / FIRMWARE_IMAGE_SIZE);
    job.SetProgress(percent);
    job.SetProgressText(FormatPercent(percent));

    Pause(DataPacketPauseMs(offset));
    offset += DATA_PAYLOAD_SIZE;
  }
  fillCount = fill;
  return {};
}

}  // namespace vantor
