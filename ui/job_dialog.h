// What the dialog's arrival and removal handling and its upgrade worker need of the main dialog.
// The dialog implements it; every call may come from the worker thread and then is a sent message
// that the user-interface thread carries out while the worker waits.
#pragma once

#include <functional>
#include <string_view>

#include "device/job_runner.h"

namespace vantor::ui {

class WorkerChain;

class JobDialog {
 public:
  virtual ~JobDialog() = default;
  // Shows the connected or the disconnected picture in the picture control, if it is set.
  virtual void ShowPicture(bool connected) = 0;
  virtual void SetInfoText(std::string_view text) = 0;  // IDC_INFO
  virtual void ShowPercent(bool visible) = 0;           // IDC_PERCENT
  virtual void SetPercentText(std::string_view text) = 0;
  virtual void SetDeviceVersionText(std::string_view text) = 0;  // IDC_DEVICE_VERSION
  virtual bool ReadOnlyChecked() = 0;                            // IDC_READ_ONLY
  // A message box owned by the dialog, with one OK button; returns when it was closed.
  virtual void ShowMessageBox(std::string_view text, std::string_view caption) = 0;
  // The session that runs the dialog's jobs, one attachment after another.
  virtual device::JobSession& Session() = 0;
  // The read-only choice of the current job (written and read by the worker only).
  virtual bool& ReadOnlyChoice() = 0;
  virtual WorkerChain& Workers() = 0;
  // Runs fn on the user-interface thread while the caller waits; false (not run) once the
  // dialog is closing.
  virtual bool Send(std::function<void()> fn) = 0;
};

}  // namespace vantor::ui
