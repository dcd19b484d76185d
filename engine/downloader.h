// The device object: the open HID interface and every operation of an upgrade job on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/checksum.h"
#include "engine/error.h"
#include "engine/firmware_image.h"
#include "engine/job.h"
#include "engine/reports.h"
#include "platform/hid/hid.h"

namespace vantor {

// The device record: the open interface and what the last search saw of it. The search that
// fills it is FindHidDevice (device/discovery.h).
struct HidDevice {
  explicit HidDevice(platform::hid::Backend& b) : backend(&b) {}

  // Replaces the open interface (null closes it). Only the job's own thread calls this.
  void SetHandle(std::unique_ptr<platform::hid::Handle> handle);
  // May be called from any thread: blocked and later I/O on the interface fails at once, and
  // every interface opened from now on is cancelled as soon as it is stored.
  void Cancel();
  bool Cancelled() const { return cancelled.load(); }

  // The open interface; null when none is open. Changed only through SetHandle.
  std::unique_ptr<platform::hid::Handle> hDevice;
  // Path of the interface tried last (the whole path, however long).
  std::string szDevicePath;
  platform::hid::Attributes Attributes;
  platform::hid::Caps Caps;

  platform::hid::Backend* backend;
  std::atomic<bool> cancelled{false};
  std::mutex handle_mutex;  // held while hDevice is replaced or cancelled
};

// How long each phase of a job took, in milliseconds on the job's clock: from the start of the
// job to the start of the transfer (the first pause, the version, Begin Download), the transfer,
// and the verification (Complete to the last checksum payload).
struct JobPhases {
  double wait_ms = 0;
  double transfer_ms = 0;
  double verify_ms = 0;
};

// What the last Download saw besides its result.
struct DownloadRecord {
  std::optional<FirmwareVersion> version_before;  // the version read first
  std::optional<FirmwareVersion> version_after;   // the version read after the verification
  JobPhases phases;
};

class CDownloader;
namespace device {
// The opening of the device object (device/discovery.h), which fills in its device record.
StepStatus Open(CDownloader& downloader);
}  // namespace device

// The device object of one job: it holds the open interface and runs the job's operations on
// the job it was given. Its opening is Open (device/discovery.h).
class CDownloader {
 public:
  // A downloader that holds no device and works on `job`, sending `image` in its jobs.
  CDownloader(platform::hid::Backend& backend, Job& job, ImageView image = g_FirmwareImage.bytes);
  // The same on a job of its own, made on the calling thread.
  explicit CDownloader(platform::hid::Backend& backend, ImageView image = g_FirmwareImage.bytes);
  virtual ~CDownloader();
  CDownloader(const CDownloader&) = delete;
  CDownloader& operator=(const CDownloader&) = delete;

  // The job it works on.
  Job& GetJob() const { return *job_; }

  // Closes the open interface, if any.
  void Close();
  bool IsOpen() const;

  // One job on the open device (engine/download.cpp), on the job's clock and into its
  // diagnostics. A failure says which step failed and why.
  StepStatus Download(bool readOnly, FirmwareVersion& v);
  // The versions and phase times of the last Download.
  const DownloadRecord& LastRecord() const { return record_; }

  // Report exchange: one report written or read, true on success.
  bool WriteReport(const Report& report);
  bool ReadReport();
  // Reads up to maxReads reports until one carries `token`.
  bool WaitReply(std::string_view token, int maxReads);
  // Writes `report`, or fails with "<what> not written<where>" (also in the debug output).
  StepStatus Send(const Report& report, std::string_view what, std::string_view where = {});
  // Awaits `token`, or fails with "no <token> after <after>: 4 reports read".
  StepStatus Await(std::string_view token, std::string_view after);
  StepStatus GetVersion(FirmwareVersion& v);

  // Image transfer: START_TRANSFER and every data packet; gives the fill count on success.
  StepStatus TransferImage(std::int32_t& fillCount);
  // Complete, "SUCC", ReadBack and comparison of the device's checksum table.
  StepStatus VerifySectorChecksums(const SectorChecksumTable& table);

  // A failure of the kind `reason` with `text`, told to the debug output. A failure while the
  // job is cancelled is a cancellation, and one after the interface has left the list of those
  // present is a removal, whatever step noticed it.
  StepStatus Fail(Reason reason, std::string text);

  // May be called from any thread: the running job's blocked I/O and pauses end at once and the
  // job fails; later opens fail. Used when the tool closes during a job.
  void Cancel() { m_Device.Cancel(); }
  bool Cancelled() const { return m_Device.Cancelled(); }

  // A pause of the job on its clock: a busy-wait that a cancel cuts short.
  void Pause(std::uint32_t ms);

  ImageView Image() const { return image_; }
  // The path of the interface tried last: after a successful open, the one the job talks to.
  const std::string& DevicePath() const { return m_Device.szDevicePath; }

 private:
  friend StepStatus device::Open(CDownloader& downloader);

  HidDevice m_Device;
  // Whether the interface the job opened is no longer listed among those present.
  bool DeviceGone();

  std::unique_ptr<Job> own_job_;  // the job of a downloader made without one
  Job* job_;
  ImageView image_;
  DownloadRecord record_;
};

}  // namespace vantor
