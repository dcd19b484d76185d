/*
 * Turns the outcome of a finished download into a job result, a status word and calls on the view.
 * The active product id picks the branch, and the device is closed before the success message
 * appears.
 */
#include "device/job_end.h"

#include <string>

namespace vantor::device {

JobResult EndJob(CDownloader& downloader, bool readOnly, bool ok, const FirmwareVersion& v,
                 JobEndView& view) {
  Job& job = downloader.GetJob();
  if (readOnly) {
    // The interface stays open until the next opening or the end of the downloader.
    view.ShowReadVersion(ok ? FormatVersion(v) : std::string(TEXT_READ_FAIL));
    return ok ? JobResult::kVersionRead : JobResult::kReadFail;
  }
  JobResult result;
  if (job.nActivePid.load() == SWITCH_PID) {
    // SetArrivalStatus reads this flag to choose between the downloading and the plug-again text.
    job.bSwitchSent.store(ok);
    result = ok ? JobResult::kSwitchSent : JobResult::kSwitchNotSent;
  } else if (ok) {
    job.SetStatus(STATUS_OK, TEXT_PASS);
    result = JobResult::kPass;
  } else {
    job.SetStatus(STATUS_ERROR, TEXT_FAIL);
    result = JobResult::kFail;
  }
  downloader.Close();
  if (result == JobResult::kPass) view.ShowSuccess(TEXT_SUCCESS_INFO, TEXT_SUCCESSFUL);
  return result;
}

}  // namespace vantor::device
