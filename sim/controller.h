// The controller's side of the upgrade protocol, free of any transport. A provider (the
// in-process bus, a uhid device in a VM, ...) hands it every output report the host writes and
// delivers the input reports it answers with.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/hid/hid.h"

namespace vantor::sim {

enum class Identity { kUpgrade, kSwitch };

// The command a report carries, as the controller understands it.
enum class Command {
  kNone,
  kGetVersion,
  kBeginDownload,
  kStartTransfer,
  kData,
  kComplete,
  kReadBack,
  kWrongData,
  kFileIsOK,
  kUnknown,
};

enum class ReplyFault {
  kNone,
  kLate,       // `late_by` other input reports come before the reply
  kMissing,    // the reply never comes; other input reports come instead
  kGarbage,    // the reply's token bytes are scrambled
  kLowerCase,  // the reply's token is in lower case ("ok", "ver", "succ")
};

// Ways the controller can misbehave. Counters of writes and reads start at 0 with the first
// report of the attachment.
struct Faults {
  Command reply_fault_on = Command::kNone;  // which command's replies ReplyFault affects
  ReplyFault reply_fault = ReplyFault::kNone;
  int late_by = 0;
  int corrupt_flash_at = -1;     // flash offset whose byte is flipped as it is stored
  int fail_write_at = -1;        // this write fails (the report is not taken)
  int fail_read_at = -1;         // this read fails
  int silent_after_writes = -1;  // from this write on, nothing is answered any more
  int unplug_at_write = -1;      // the cable is pulled when this write arrives
  // What the device does when the host reads and it has nothing to send: nothing (the read
  // waits), the cable is pulled (the user gives up), or the last input report is sent again.
  enum class Starved { kWait, kUnplug, kRepeatLast } when_starved = Starved::kWait;
  // Time the flash needs after a packet that completes a sector; a packet that arrives sooner
  // is lost (the device is still programming). 0 disables the check.
  std::uint32_t sector_program_us = 40'000;
};

class ControllerModel {
 public:
  static constexpr std::size_t kSectorSize = 4096;
  static constexpr std::size_t kFlashSize = 112 * kSectorSize;

  explicit ControllerModel(Identity identity, Faults faults = {},
                           std::array<std::uint8_t, 4> version = {0x01, 0x02, 0x03, 0x04},
                           std::array<std::uint8_t, 4> new_version = {0x05, 0x06, 0x07, 0x08});

  // Identity of the interface as the host sees it.
  Identity identity() const { return identity_; }
  static platform::hid::Attributes AttributesOf(Identity identity);
  static platform::hid::Caps CapsOf(Identity identity);

  struct WriteOutcome {
    bool ok = true;                                  // the write's result as the host sees it
    std::vector<std::vector<std::uint8_t>> replies;  // input reports to queue, in order
    bool unplug = false;                             // the device leaves the bus now
    bool switch_to_upgrade = false;  // the mode-switch interface re-enumerates as upgrade
  };
  // One output report as the host wrote it (byte 0 = report id), at time `now_us`.
  WriteOutcome OnWrite(std::span<const std::uint8_t> report, std::uint64_t now_us);

  enum class ReadOutcome { kProceed, kFail };
  // The host starts a read.
  ReadOutcome OnRead();
  // A read finds nothing queued: what the device does about it.
  struct StarvedOutcome {
    bool unplug = false;
    std::optional<std::vector<std::uint8_t>> resend;
  };
  StarvedOutcome OnStarved() const;

  // What the controller holds: all kFlashSize bytes, erased ones reading 0xFF.
  std::vector<std::uint8_t> Flash() const;
  std::uint8_t FlashAt(std::size_t offset) const;
  std::size_t BytesReceived() const { return received_; }
  bool FileIsOKReceived() const { return file_ok_; }
  bool WrongDataReceived() const { return wrong_data_; }
  std::array<std::uint8_t, 4> CurrentVersion() const;
  // The cumulative sector checksum table, as bytes, that the controller reports back.
  std::vector<std::uint8_t> ChecksumBytes() const { return table_; }
  int writes() const { return writes_; }
  int reads() const { return reads_; }
  std::size_t sectors_lost() const { return sectors_lost_; }

  static Command Classify(std::span<const std::uint8_t> report);

  // The mode-switch interface as an unnumbered collection: byte 0 of a report never reaches
  // such a device (the host's HID stack takes it off, and Windows' accepts any value there), so
  // Begin Download switches it whatever byte 0 held. A numbered one switches only on report 3.
  void SetSwitchUnnumbered(bool unnumbered) { switch_unnumbered_ = unnumbered; }

 private:
  std::vector<std::uint8_t> Reply(std::span<const std::uint8_t> body) const;
  void AddReply(WriteOutcome& out, Command cmd, std::vector<std::uint8_t> reply);
  void StoreData(std::span<const std::uint8_t> payload, std::uint64_t now_us);
  void ComputeTable();

  // The flash, one sector at a time: a sector takes memory only once written, an erased one
  // reads 0xFF. A full bus of simulated controllers then holds what was written to them, not
  // their whole flash each.
  using Sector = std::array<std::uint8_t, kSectorSize>;

  Identity identity_;
  Faults faults_;
  std::array<std::uint8_t, 4> version_;
  std::array<std::uint8_t, 4> new_version_;
  std::vector<std::unique_ptr<Sector>> flash_;  // kFlashSize / kSectorSize; null: erased
  std::size_t received_ = 0;                    // payload positions placed so far (fill included)
  bool transferring_ = false;
  bool download_begun_ = false;
  bool verified_ = false;  // Complete answered: the new firmware is staged
  bool file_ok_ = false;
  bool wrong_data_ = false;
  bool switch_unnumbered_ = false;
  std::vector<std::uint8_t> table_;
  std::size_t readback_pos_ = 0;
  std::optional<std::uint64_t> busy_until_us_;
  std::size_t sectors_lost_ = 0;
  std::vector<std::uint8_t> last_reply_;
  int writes_ = 0;
  int reads_ = 0;
};

}  // namespace vantor::sim
