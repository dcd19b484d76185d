/*
 * Holds a job's status, progress, report buffers and label handles as process-wide variables.
 * SetStatus updates the code and the status label together, and ResetJobState puts the variables
 * back to their starting values.
 */
#include "engine/job_state.h"

#include <cstdio>

#include "engine/reports.h"

namespace vantor {

std::atomic<std::int32_t> g_nActivePid{0};
std::atomic<std::int32_t> g_nStatus{STATUS_NONE};
std::atomic<std::int32_t> g_nProgress{0};
SharedText g_strProgress;
std::atomic<bool> g_bJobActive{false};
std::atomic<bool> g_bSwitchSent{false};

Report g_ReportBuf{};
Report g_BeginDownloadReport = INITIAL_BEGIN_DOWNLOAD_REPORT;

std::atomic<platform::ui::WindowHandle> g_hStatusLabel{nullptr};
std::atomic<platform::ui::WindowHandle> g_hVersionLabel{nullptr};
std::atomic<platform::ui::WindowHandle> g_hTitleLabel{nullptr};

void SetStatus(std::int32_t status, std::string_view text) {
  // The code goes first, so whatever reads g_nStatus while the label takes its text finds the new
  // one.
  g_nStatus.store(status);
  platform::ui::SendSetText(g_hStatusLabel.load(), text);
}

std::string FormatPercent(std::int32_t percent) {
  char text[16];
  std::snprintf(text, sizeof text, "%d%%", static_cast<int>(percent));
  return text;
}

void ResetJobState() {
  g_nActivePid = 0;
  g_nStatus = STATUS_NONE;
  g_nProgress = 0;
  g_strProgress.Set("");
  g_bJobActive = false;
  g_bSwitchSent = false;
  g_ReportBuf.fill(0);
  // Restores the whole report, including byte 0, which goes back to 0.
  g_BeginDownloadReport = INITIAL_BEGIN_DOWNLOAD_REPORT;
  g_hStatusLabel = nullptr;
  g_hVersionLabel = nullptr;
  g_hTitleLabel = nullptr;
}

}  // namespace vantor
