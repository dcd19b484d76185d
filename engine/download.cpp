// One upgrade job on the open device.
#include <string>

#include "engine/downloader.h"
#include "platform/time/debug_output.h"

namespace vantor {
namespace {

// The subtraction is unsigned, so from_ns must not be later than to_ns or the result wraps to a
// huge number; 2500000 ns apart gives 2.5.
double MsBetween(std::uint64_t from_ns, std::uint64_t to_ns) {
  return static_cast<double>(to_ns - from_ns) / 1e6;
}

}  // namespace

StepStatus CDownloader::Download(bool readOnly, FirmwareVersion& v) {
  Job& job = *job_;
  const Job::ThreadScope scope(job);
  const bool onSwitch = job.OnSwitchInterface();
  platform::Clock& clock = job.JobClock();
  // Cleared before the first step that can fail, so a job that ends early does not show the last
  // one's versions and times.
  record_ = {};
  const std::uint64_t started = clock.NowNs();

  Pause(2000);

  // The report outlives a job, so the id set by an earlier job on the mode-switch interface has to
  // be taken out again.
  job.begin_download_report_[0] = 0;
  if (onSwitch) {
    job.begin_download_report_[0] = SWITCH_REPORT_ID;
    job.SetStatus(STATUS_BUSY, TEXT_DOWNLOADING);
  }

  if (StepStatus s = GetVersion(v); !s.ok()) return s;
  record_.version_before = v;
  if (readOnly) return {};
  job.SetVersionText(FormatVersion(v));

  if (onSwitch) {
    // The mode-switch interface gets one more try and no reply is awaited.
    bool written = WriteReport(job.begin_download_report_);
    for (int attempt = 1; !written && attempt < SWITCH_BEGIN_DOWNLOAD_WRITES; ++attempt) {
      Pause(5);
      written = WriteReport(job.begin_download_report_);
    }
    if (!written)
      return Fail(Reason::kWriteFailed, "Begin Download not written on the mode-switch interface");
    // Success here means only that the report was written; version_after and the phase times stay
    // unset.
    return {};
  }
  if (StepStatus s = Send(job.begin_download_report_, "Begin Download"); !s.ok()) return s;
  if (StepStatus s = Await(TOKEN_OK, "Begin Download"); !s.ok()) return s;

  const std::uint64_t transfer = clock.NowNs();
  record_.phases.wait_ms = MsBetween(started, transfer);
  std::int32_t fillCount = 0;
  StepStatus s = TransferImage(fillCount);
  const std::uint64_t verify = clock.NowNs();
  // Stored before the status is checked, so a failed transfer still leaves its duration in the
  // record.
  record_.phases.transfer_ms = MsBetween(transfer, verify);
  if (!s.ok()) return s;
  const SectorChecksumTable table = BuildSectorChecksumTable(fillCount, image_);
  s = VerifySectorChecksums(table);
  record_.phases.verify_ms = MsBetween(verify, clock.NowNs());
  if (!s.ok()) return s;

  // The last packet starts at offset 141939, which TransferImage shows as 99%. The text reaches
  // 100 here, the number only once FileIsOK is written.
  job.SetProgressText(FormatPercent(100));
  Pause(3);

  if (StepStatus after = GetVersion(v); !after.ok())
    return after.Context("version after the verification");
  record_.version_after = v;
  job.SetVersionText(FormatVersion(v));

  Pause(3);
  job.report_buf_ = g_FileIsOKReport;
  if (StepStatus ok = Send(job.report_buf_, "FileIsOK"); !ok.ok()) return ok;
  job.SetProgress(100);
  return {};
}

}  // namespace vantor
