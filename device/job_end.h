// The end of a job, the same for every front end (the dialog, the terminal tool): what the job's
// result is, what is shown and what is closed after CDownloader::Download has returned.
#pragma once

#include <string_view>

#include "engine/downloader.h"

namespace vantor::device {

inline constexpr std::string_view TEXT_CANT_OPEN = "Can't open device";
inline constexpr std::string_view TEXT_CHECK_DEVICE = "Please check device";
inline constexpr std::string_view TEXT_READ_FAIL = "Read Fail";
inline constexpr std::string_view TEXT_SUCCESS_INFO =
    "Firmware update is successful,you can unplug the controller and close this application.";
inline constexpr std::string_view TEXT_SUCCESSFUL = "Successful";

enum class JobResult {
  kPass,           // upgrade interface: the whole upgrade went through
  kFail,           // upgrade interface: the upgrade failed
  kSwitchSent,     // mode-switch interface: Begin Download was written
  kSwitchNotSent,  // mode-switch interface: Begin Download was not written
  kVersionRead,    // read-only job: the version was read
  kReadFail,       // read-only job: the version could not be read
};

// Where a front end shows the end of a job. Called on the job's thread.
class JobEndView {
 public:
  virtual ~JobEndView() = default;
  // A read-only job's answer: the version read, or "Read Fail".
  virtual void ShowReadVersion(std::string_view text) = 0;
  // After a PASS: the success message, and the text ("Successful") that becomes the job's
  // percentage text. The view sets that text itself, where its percentage is shown.
  virtual void ShowSuccess(std::string_view info, std::string_view percent) = 0;
};

// Ends a job whose Download(readOnly, v) returned `ok`. A read-only job shows the version read
// (or "Read Fail") and keeps the device open until the next opening. Otherwise, on the
// mode-switch interface the job records whether Begin Download was written (Job::bSwitchSent)
// and leaves the status word as the job set it; on the upgrade interface the status word
// becomes PASS or FAIL. Then the device is closed, and after a PASS the view shows the success
// texts.
JobResult EndJob(CDownloader& downloader, bool readOnly, bool ok, const FirmwareVersion& v,
                 JobEndView& view);

// Whether a result counts as an upgrade that passed.
inline bool Passed(JobResult result) {
  return result == JobResult::kPass;
}

}  // namespace vantor::device
