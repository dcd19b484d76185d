/*
 * Plays the device's end of a firmware upgrade: each output report goes into OnWrite, and the
 * replies or bus events it causes come back in a WriteOutcome. Begin Download erases the flash,
 * Start Transfer opens the data phase, data packets go through StoreData, and Complete builds the
 * checksum table that ReadBack hands out in pieces. Configured faults are applied along the way,
 * by write or read count, by command or by flash offset. Nothing here locks or reads a clock, so
 * the caller must serialize calls and supply the time.
 */
#include "sim/controller.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace vantor::sim {
namespace {

constexpr std::size_t kUpgradeReportLength = 65;
constexpr std::size_t kSwitchReportLength = 32;
constexpr std::size_t kSector = ControllerModel::kSectorSize;

// The text starts at byte 2, after the report id and the command byte. Since everything behind it
// must be zero, a longer text that merely begins with `text` does not match.
bool BodyIs(std::span<const std::uint8_t> report, std::string_view text) {
  if (report.size() < 2 + text.size()) return false;
  if (std::memcmp(report.data() + 2, text.data(), text.size()) != 0) return false;
  // The rest of the report is zero fill.
  return std::all_of(report.begin() + 2 + static_cast<std::ptrdiff_t>(text.size()), report.end(),
                     [](std::uint8_t b) { return b == 0; });
}

std::vector<std::uint8_t> Junk() {
  // An input report that is no reply to anything: a neutral controller state.
  std::vector<std::uint8_t> r(kUpgradeReportLength, 0);
  r[1] = 0x80;
  r[2] = 0x80;
  return r;
}

}  // namespace

ControllerModel::ControllerModel(Identity identity, Faults faults,
                                 std::array<std::uint8_t, 4> version,
                                 std::array<std::uint8_t, 4> new_version)
    : identity_(identity),
      faults_(faults),
      version_(version),
      new_version_(new_version),
      flash_(kFlashSize / kSectorSize) {}

std::vector<std::uint8_t> ControllerModel::Flash() const {
  std::vector<std::uint8_t> out(kFlashSize, 0xFF);
  for (std::size_t i = 0; i < flash_.size(); ++i)
    if (flash_[i])
      std::copy(flash_[i]->begin(), flash_[i]->end(),
                out.begin() + static_cast<std::ptrdiff_t>(i * kSectorSize));
  return out;
}

// Offset 4097 is byte 1 of sector 1. An offset of kFlashSize or more makes at() throw
// std::out_of_range.
std::uint8_t ControllerModel::FlashAt(std::size_t offset) const {
  const auto& sector = flash_.at(offset / kSectorSize);
  return sector ? (*sector)[offset % kSectorSize] : std::uint8_t{0xFF};
}

platform::hid::Attributes ControllerModel::AttributesOf(Identity identity) {
  if (identity == Identity::kSwitch) return {0x0738, 0x2217, 0x0100};
  return {0x1D79, 0x05C5, 0x0100};
}

platform::hid::Caps ControllerModel::CapsOf(Identity identity) {
  if (identity == Identity::kSwitch)
    return {0x05, 0x01, kSwitchReportLength, kSwitchReportLength, 0};
  return {0x01, 0x0C, kUpgradeReportLength, kUpgradeReportLength, 0};
}

// Byte 0 is not looked at. Data is told by byte 1 alone and before the text checks, so no payload
// can be taken for another command.
Command ControllerModel::Classify(std::span<const std::uint8_t> report) {
  if (report.size() < 4) return Command::kUnknown;
  if (report[1] == 0xDA) return Command::kData;
  if (report[1] != 0xCD) return Command::kUnknown;
  if (report[2] == 0x01 && report[3] == 0xFF &&
      std::all_of(report.begin() + 4, report.end(), [](std::uint8_t b) { return b == 0; }))
    return Command::kStartTransfer;
  if (BodyIs(report, "Get Version")) return Command::kGetVersion;
  if (BodyIs(report, "Begin Download")) return Command::kBeginDownload;
  if (BodyIs(report, "Complete")) return Command::kComplete;
  if (BodyIs(report, "ReadBack")) return Command::kReadBack;
  if (BodyIs(report, "WrongDat")) return Command::kWrongData;
  if (BodyIs(report, "FileIsOK")) return Command::kFileIsOK;
  return Command::kUnknown;
}

// WrongDat clears verified_ and so brings the old version back, but file_ok_ is not cleared once
// set: after FileIsOK the new version stays, even through another Begin Download.
std::array<std::uint8_t, 4> ControllerModel::CurrentVersion() const {
  return verified_ || file_ok_ ? new_version_ : version_;
}

std::vector<std::uint8_t> ControllerModel::Reply(std::span<const std::uint8_t> body) const {
  const std::size_t length =
      identity_ == Identity::kSwitch ? kSwitchReportLength : kUpgradeReportLength;
  std::vector<std::uint8_t> r(length, 0);
  // Byte 0 stays 0 and the body starts at byte 1, which is where AddReply expects the token. A
  // 64-byte checksum body exactly fills a 65-byte report.
  std::copy_n(body.begin(), std::min(body.size(), length - 1), r.begin() + 1);
  return r;
}

void ControllerModel::AddReply(WriteOutcome& out, Command cmd, std::vector<std::uint8_t> reply) {
  ReplyFault fault = faults_.reply_fault_on == cmd ? faults_.reply_fault : ReplyFault::kNone;
  // Checksum payloads carry no token: only lateness and loss apply to them.
  const std::size_t token = cmd == Command::kGetVersion      ? 3
                            : cmd == Command::kBeginDownload ? 2
                            : cmd == Command::kComplete      ? 4
                                                             : 0;
  switch (fault) {
    case ReplyFault::kNone:
      break;
    case ReplyFault::kLate:
      for (int i = 0; i < faults_.late_by; ++i) out.replies.push_back(Junk());
      break;
    case ReplyFault::kMissing:
      // Returning here leaves last_reply_ alone, so a starved read that repeats the last report
      // gets the one before the lost reply.
      for (int i = 0; i < 4; ++i) out.replies.push_back(Junk());
      return;
    case ReplyFault::kGarbage:
      // XOR with a nonzero value changes every token byte: "OK" (4F 4B) becomes 15 11. The version
      // bytes behind "Ver" are left as they are.
      for (std::size_t i = 1; i <= token; ++i)
        reply[i] = static_cast<std::uint8_t>(reply[i] ^ 0x5A);
      if (token == 0) reply[1] ^= 0x5A;
      break;
    case ReplyFault::kLowerCase:
      for (std::size_t i = 1; i <= token; ++i)
        if (reply[i] >= 'A' && reply[i] <= 'Z') reply[i] = static_cast<std::uint8_t>(reply[i] + 32);
      break;
  }
  // Kept after the fault was applied, so a repeat sends the same altered bytes; it must be copied
  // before the move below.
  last_reply_ = reply;
  out.replies.push_back(std::move(reply));
}

ControllerModel::WriteOutcome ControllerModel::OnWrite(std::span<const std::uint8_t> report,
                                                       std::uint64_t now_us) {
  WriteOutcome out;
  // Failed writes are counted too. Both faults below return before the report is classified, so
  // the model's other state does not change; if both name the same write, the unplug wins.
  const int index = writes_++;
  if (index == faults_.unplug_at_write) {
    out.ok = false;
    out.unplug = true;
    return out;
  }
  if (index == faults_.fail_write_at) {
    out.ok = false;
    return out;
  }
  // Silence drops only the answers: commands still take effect, and ReadBack still advances its
  // position.
  const bool silent = faults_.silent_after_writes >= 0 && index >= faults_.silent_after_writes;

  const Command cmd = Classify(report);
  switch (cmd) {
    case Command::kGetVersion: {
      const auto v = CurrentVersion();
      const std::uint8_t body[] = {'V', 'e', 'r', v[0], v[1], v[2], v[3]};
      if (!silent) AddReply(out, cmd, Reply(body));
      break;
    }
    case Command::kBeginDownload:
      if (identity_ == Identity::kSwitch) {
        // The mode-switch interface answers nothing: it leaves and comes back as the upgrade
        // interface (on a numbered collection only if the request carried its report id).
        out.switch_to_upgrade = switch_unnumbered_ || report[0] == 3;
        break;
      }
      // The position, the table and the transfer state go with the erased data, so packets are
      // ignored until Start Transfer. The FileIsOK and WrongDat flags survive.
      for (auto& sector : flash_) sector.reset();  // erased
      received_ = 0;
      download_begun_ = true;
      transferring_ = false;
      verified_ = false;
      table_.clear();
      if (!silent) {
        const std::uint8_t body[] = {'O', 'K'};
        AddReply(out, cmd, Reply(body));
      }
      break;
    case Command::kStartTransfer:
      // Without an earlier Begin Download the transfer stays closed and its packets are dropped.
      // The position returns to 0 but nothing is erased here.
      transferring_ = download_begun_;
      received_ = 0;
      busy_until_us_.reset();
      break;
    case Command::kData:
      // A 65-byte report less its id and command byte leaves 63 bytes of payload. Other lengths
      // are dropped without an error.
      if (transferring_ && report.size() == kUpgradeReportLength)
        StoreData(report.subspan(2, 63), now_us);
      break;
    case Command::kComplete:
      // Complete outside a transfer gets no answer, and neither does a second one in a row,
      // because the first closes the transfer.
      if (!transferring_) break;
      transferring_ = false;
      ComputeTable();
      verified_ = true;
      readback_pos_ = 0;
      if (!silent) {
        const std::uint8_t body[] = {'S', 'U', 'C', 'C'};
        AddReply(out, cmd, Reply(body));
      }
      break;
    case Command::kReadBack: {
      std::uint8_t body[64] = {};
      // A full flash gives 112 sums of 4 bytes, 448 in all, so seven reads empty the table. Reads
      // beyond its end answer with zeros.
      if (readback_pos_ < table_.size()) {
        const std::size_t n = std::min<std::size_t>(64, table_.size() - readback_pos_);
        std::copy_n(table_.begin() + static_cast<std::ptrdiff_t>(readback_pos_), n, body);
        readback_pos_ += n;
      }
      if (!silent) AddReply(out, cmd, Reply(body));
      break;
    }
    case Command::kWrongData:
      wrong_data_ = true;
      verified_ = false;
      break;
    case Command::kFileIsOK:
      file_ok_ = true;
      break;
    case Command::kNone:
    case Command::kUnknown:
      break;
  }
  return out;
}

ControllerModel::ReadOutcome ControllerModel::OnRead() {
  const int index = reads_++;
  return index == faults_.fail_read_at ? ReadOutcome::kFail : ReadOutcome::kProceed;
}

ControllerModel::StarvedOutcome ControllerModel::OnStarved() const {
  StarvedOutcome out;
  switch (faults_.when_starved) {
    case Faults::Starved::kWait:
      break;
    case Faults::Starved::kUnplug:
      out.unplug = true;
      break;
    case Faults::Starved::kRepeatLast:
      // Before the first real reply there is nothing to repeat, so a neutral report goes out.
      out.resend = last_reply_.empty() ? Junk() : last_reply_;
      break;
  }
  return out;
}

void ControllerModel::StoreData(std::span<const std::uint8_t> payload, std::uint64_t now_us) {
  if (busy_until_us_ && now_us < *busy_until_us_) {
    // Still programming the sector the previous packet completed: that sector is lost.
    const std::size_t sector_end = received_ / kSector * kSector;
    // received_ may already be past the boundary: after 66 packets it is 4158, which rounds down
    // to 4096, so sector 0 is the one erased. The packet that came too early is still stored
    // below.
    if (sector_end >= kSector) flash_[sector_end / kSector - 1].reset();  // erased
    ++sectors_lost_;
  }
  busy_until_us_.reset();
  // A sector's part at a time: the bytes up to the end of the sector being written.
  for (std::size_t taken = 0; taken < payload.size() && received_ < kFlashSize;) {
    const std::size_t at = received_ % kSector;
    // Packets do not line up with sectors: the 66th starts at 4095, puts 1 byte in sector 0 and 62
    // in sector 1. The loop condition drops whatever would run past the end of flash.
    const std::size_t n = std::min(payload.size() - taken, kSector - at);
    auto& sector = flash_[received_ / kSector];
    if (!sector) {
      sector = std::make_unique<Sector>();
      // make_unique zeroes the array, while the part not yet written must read as erased.
      sector->fill(0xFF);
    }
    std::copy_n(payload.begin() + static_cast<std::ptrdiff_t>(taken), n, sector->begin() + at);
    const auto corrupt = faults_.corrupt_flash_at;
    // True only for the piece that covers the offset, so the bit flips once per pass over it.
    // ComputeTable sums the stored bytes, so the table shows the damage.
    if (corrupt >= 0 && static_cast<std::size_t>(corrupt) >= received_ &&
        static_cast<std::size_t>(corrupt) < received_ + n)
      (*sector)[static_cast<std::size_t>(corrupt) % kSector] ^= 0x01;
    received_ += n;
    taken += n;
    if (received_ % kSector == 0 && faults_.sector_program_us > 0)
      busy_until_us_ = now_us + faults_.sector_program_us;
  }
}

void ControllerModel::ComputeTable() {
  // Cumulative 32-bit little-endian word sums from the start of flash, one per 4096-byte sector,
  // up to the end of what was received rounded up to a whole word (erased bytes read 0xFF).
  table_.clear();
  // With 4097 bytes received the end is 4100: the last word holds one received byte and three of
  // 0xFF, and the table gets two entries.
  const std::size_t end = std::min(kFlashSize, (received_ + 3) / 4 * 4);
  std::uint32_t sum = 0;
  auto push = [this](std::uint32_t v) {
    for (int b = 0; b < 4; ++b) table_.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
  };
  for (std::size_t pos = 0; pos < end; pos += 4) {
    std::uint32_t word = 0xFFFFFFFFu;  // erased
    if (const auto& sector = flash_[pos / kSector]) {
      const std::uint8_t* b = sector->data() + pos % kSector;
      word = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
             std::uint32_t{b[3]} << 24;
    }
    // Wraps modulo 2^32. An erased sector adds 1024 words of 0xFFFFFFFF, which lowers the sum by
    // 1024, and since sums are cumulative a lost sector alters later entries too.
    sum += word;
    if ((pos + 4) % kSector == 0) push(sum);
  }
  // Adds the entry of a partly filled last sector; a full one was pushed in the loop. With nothing
  // received the table stays empty.
  if (end % kSector != 0) push(sum);
}

}  // namespace vantor::sim
