// One upgrade job on the open device.
#include <string>

#include "engine/downloader.h"
#include "platform/time/debug_output.h"

namespace vantor {

bool CDownloader::Download(bool readOnly, FirmwareVersion& v) {
  const platform::ui::WindowHandle versionLabel = g_hVersionLabel.load();
  const bool onSwitch = g_nActivePid.load() == SWITCH_PID;

  Pause(2000);

  g_BeginDownloadReport[0] = 0;
  if (onSwitch) {
    g_BeginDownloadReport[0] = SWITCH_REPORT_ID;
    SetStatus(STATUS_BUSY, TEXT_DOWNLOADING);
  }

  if (!GetVersion(v)) return false;
  if (readOnly) return true;
  platform::ui::SendSetText(versionLabel, FormatVersion(v));

  bool written = WriteReport(g_BeginDownloadReport);
  if (onSwitch) {
    // The mode-switch interface gets one more try and no reply is awaited.
    if (!written) {
      Pause(5);
      written = WriteReport(g_BeginDownloadReport);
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

  g_strProgress.Set(FormatPercent(100));
  Pause(3);

  if (!GetVersion(v)) return false;
  platform::ui::SendSetText(versionLabel, FormatVersion(v));

  Pause(3);
  g_ReportBuf = g_FileIsOKReport;
  if (!WriteReport(g_ReportBuf)) {
    platform::DebugOutput("FileIsOK not written\n");
    return false;
  }
  g_nProgress = 100;
  return true;
}

}  // namespace vantor
