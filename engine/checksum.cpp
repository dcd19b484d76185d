// The cumulative sector checksum table and the device's readback of it.
#include "engine/checksum.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/downloader.h"
#include "platform/time/debug_output.h"

namespace vantor {
namespace {

std::uint32_t LoadLe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

}  // namespace

std::vector<std::uint8_t> SectorChecksumTable::Bytes() const {
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(count) * 4);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint32_t e = entries[static_cast<std::size_t>(i)];
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(e >> (8 * b)));
  }
  return out;
}

SectorChecksumTable BuildSectorChecksumTable(std::int32_t fillCount, ImageView image) {
  SectorChecksumTable table;
  std::uint32_t sum = 0;
  auto append = [&table](std::uint32_t value) {
    if (table.count < MAX_SECTOR_CHECKSUMS)
      table.entries[static_cast<std::size_t>(table.count++)] = value;
  };

  std::uint8_t block[CHECKSUM_BLOCK_SIZE];
  for (std::int32_t o = 0; o < FIRMWARE_IMAGE_SIZE; o += CHECKSUM_BLOCK_SIZE) {
    const std::int32_t length = std::min(FIRMWARE_IMAGE_SIZE - o, CHECKSUM_BLOCK_SIZE);
    std::memset(block, 0xFF, sizeof block);
    std::memcpy(block, image.data() + o, static_cast<std::size_t>(length));
    const std::int32_t words = (length + 3) / 4;
    for (std::int32_t w = 0; w < words; ++w) sum += LoadLe32(block + 4 * w);
    const bool ends_sector = (o + 4 * words) % FLASH_SECTOR_SIZE == 0;
    const bool last_block = o + CHECKSUM_BLOCK_SIZE >= FIRMWARE_IMAGE_SIZE;
    if (ends_sector || last_block) append(sum);
  }

  // The device also sums the 0xFF fill of the last data packet, word by word up to the end of
  // its payload rounded up to a whole word. Each such word adds 0xFFFFFFFF, i.e. subtracts 1.
  const std::int32_t summed_end = (FIRMWARE_IMAGE_SIZE + 3) / 4 * 4;
  const std::int32_t fill_beyond = fillCount - (summed_end - FIRMWARE_IMAGE_SIZE);
  for (std::int32_t k = 0; k < fill_beyond; k += 4) {
    sum -= 1;
    if ((summed_end + k) % FLASH_SECTOR_SIZE == 0) append(sum);  // a word that opens a sector
    if (table.count > 0) table.entries[static_cast<std::size_t>(table.count - 1)] = sum;
  }
  return table;
}

StepStatus CDownloader::VerifySectorChecksums(const SectorChecksumTable& table) {
  Job& job = *job_;
  Report& buf = job.report_buf_;
  buf = g_CompleteReport;
  if (StepStatus s = Send(buf, "Complete"); !s.ok()) return s;
  buf.fill(0);
  if (StepStatus s = Await(TOKEN_SUCC, "Complete"); !s.ok()) return s;
  job.SetStatusText(TEXT_CHECKING);

  Pause(3);
  buf = g_ReadBackReport;
  if (StepStatus s = Send(buf, "first ReadBack"); !s.ok()) return s;

  const std::vector<std::uint8_t> expected = table.Bytes();
  std::size_t matched = 0;
  int mismatches = 0;
  if (expected.empty()) return {};
  for (;;) {
    buf.fill(0);
    // A read that fails counts as a differing payload: it cannot confirm anything.
    const bool read = ReadReport();
    const std::size_t n = std::min<std::size_t>(expected.size() - matched, CHECKSUM_BLOCK_SIZE);
    const bool equal = read && std::memcmp(expected.data() + matched, buf.data() + 1, n) == 0;
    if (!equal) {
      if (++mismatches > CHECKSUM_MISMATCHES_ALLOWED) break;
      continue;
    }
    matched += CHECKSUM_BLOCK_SIZE;
    mismatches = 0;
    if (matched >= expected.size()) return {};
    Pause(3);
    buf = g_ReadBackReport;
    WriteReport(buf);  // a failed later ReadBack is not fatal: the next read decides
  }

  StepStatus s =
      Fail(Reason::kChecksum, "checksum readback differs at table byte " + std::to_string(matched) +
                                  ": " + std::to_string(CHECKSUM_MISMATCHES_ALLOWED + 1) +
                                  " payloads in a row; sending WrongDat");
  buf = g_WrongDataReport;
  WriteReport(buf);
  return s;
}

}  // namespace vantor
