// The device object: the open HID interface and every operation of an upgrade job on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/checksum.h"
#include "engine/firmware_image.h"
#include "engine/job.h"
#include "engine/reports.h"
#include "platform/hid/hid.h"

namespace vantor {

inline constexpr std::uint16_t UPGRADE_VID = 0x1D79;
inline constexpr std::uint16_t SWITCH_VID = 0x0738;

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
  std::mutex handleMutex;  // held while hDevice is replaced or cancelled
};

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
  Job& GetJob() const { return *m_pJob; }

  // Closes the open interface, if any.
  void Close();
  bool IsOpen() const;

  // One job on the open device (engine/job.cpp), on the job's clock and into its diagnostics.
  bool Download(bool readOnly, FirmwareVersion& v);

  // Report exchange.
  bool WriteReport(const Report& report);
  bool ReadReport();
  bool WaitReply(std::string_view token, int maxReads);
  bool GetVersion(FirmwareVersion& v);

  // Image transfer: START_TRANSFER and every data packet; gives the fill count on success.
  bool TransferImage(std::int32_t& fillCount);
  // Complete, "SUCC", ReadBack and comparison of the device's checksum table.
  bool VerifySectorChecksums(const SectorChecksumTable& table);

  // May be called from any thread: the running job's blocked I/O and pauses end at once and the
  // job fails; later opens fail. Used when the tool closes during a job.
  void Cancel() { m_Device.Cancel(); }
  bool Cancelled() const { return m_Device.Cancelled(); }

  // A pause of the job on its clock: a busy-wait that a cancel cuts short.
  void Pause(std::uint32_t ms);

  ImageView Image() const { return m_Image; }
  HidDevice m_Device;

 private:
  std::unique_ptr<Job> m_OwnJob;  // the job of a downloader made without one
  Job* m_pJob;
  ImageView m_Image;
};

}  // namespace vantor
