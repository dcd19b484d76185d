// One upgrade job on the open device.
#include <string>

#include "engine/downloader.h"
#include "platform/time/debug_output.h"

namespace vantor {

bool CDownloader::Download(bool readOnly, FirmwareVersion& v) {
  Job& job = *m_pJob;
  const Job::ThreadScope scope(job);
  const bool onSwitch = job.nActivePid.load() == SWITCH_PID;

  Pause(2000);

  job.BeginDownloadReport[0] = 0;
  if (onSwitch) {
    job.BeginDownloadReport[0] = SWITCH_REPORT_ID;
    job.SetStatus(STATUS_BUSY, TEXT_DOWNLOADING);
  }

  if (!GetVersion(v)) return false;
  if (readOnly) return true;
  job.SetVersionText(FormatVersion(v));

  bool written = WriteReport(job.BeginDownloadReport);
  if (onSwitch) {
    // The mode-switch interface gets one more try and no reply is awaited.
    if (!written) {
      Pause(5);
      written = WriteReport(job.BeginDownloadReport);
    }
    if (!written)
      platform::DebugOutput("Begin Download not written on the mode-switch interface\n");
    return written;
  }
  if (!written) {
    platform::DebugOutput("Begin Download not written\n");
    return false;
  }
  if (!WaitReply(TOKEN_OK, REPLY_READS)) {
    platform::DebugOutput("no OK after Begin Download: " + std::to_string(REPLY_READS) +
                          " reports read\n");
    return false;
  }

  std::int32_t fillCount = 0;
  if (!TransferImage(fillCount)) return false;
  const SectorChecksumTable table = BuildSectorChecksumTable(fillCount, m_Image);
  if (!VerifySectorChecksums(table)) return false;

  job.SetProgressText(FormatPercent(100));
  Pause(3);

  if (!GetVersion(v)) return false;
  job.SetVersionText(FormatVersion(v));

  Pause(3);
  job.ReportBuf = g_FileIsOKReport;
  if (!WriteReport(job.ReportBuf)) {
    platform::DebugOutput("FileIsOK not written\n");
    return false;
  }
  job.SetProgress(100);
  return true;
}

}  // namespace vantor
