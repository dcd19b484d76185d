/*
 * Runs the dialog's jobs on threads of their own and shows how each one ended. Each new thread
 * first joins the one before it, so jobs run in the order they were started and joining the last
 * waits for the whole chain. UpgradeThreadProc prepares the dialog and RunDialogJob runs the
 * session and shows the outcome. The removal count taken at the start is compared again before the
 * window is changed, to notice an unplugged controller.
 */
#include "ui/worker.h"

namespace vantor::ui {

void WorkerChain::Start(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  started_.fetch_add(1);
  // The old thread moves into the new one, leaving last_ empty; assigning over a joinable
  // std::thread would terminate the program.
  std::thread previous = std::move(last_);
  last_ = std::thread([this, previous = std::move(previous), job = std::move(job)]() mutable {
    if (previous.joinable()) previous.join();
    const int now = running_.fetch_add(1) + 1;
    // Keeps the highest number of jobs seen running at once. A failed exchange reloads `most`, so
    // the loop ends once a value at least as high is stored.
    int most = most_.load();
    while (now > most && !most_.compare_exchange_weak(most, now)) {
    }
    job();
    running_.fetch_sub(1);
    finished_.fetch_add(1);
  });
}

void WorkerChain::Join() {
  std::thread last;
  {
    std::lock_guard lock(mutex_);
    // Moved out under the lock but joined after its release, so a long job does not block Start. A
    // second call finds no thread and returns at once.
    last = std::move(last_);
  }
  if (last.joinable()) last.join();
}

unsigned UpgradeThreadProc(JobDialog* dialog, unsigned removals) {
  WorkerChain& workers = dialog->Workers();
  // Read once per job, so changing the check box later does not affect the job under way.
  dialog->ReadOnlyChoice() = dialog->ReadOnlyChecked();
  if (!dialog->ReadOnlyChoice()) {
    // Checked and done as one step of the user-interface thread, so a removal handled there
    // comes wholly before or wholly after it.
    dialog->Send([&] {
      if (workers.Removals() == removals) dialog->ShowPercent(true);
    });
  }
  RunDialogJob(*dialog, removals);
  return 0;
}

device::JobOutcome RunDialogJob(JobDialog& dialog, unsigned removals) {
  using device::Result;
  device::JobSession& job = dialog.Session();
  const device::JobOutcome outcome = job.Run(dialog.ReadOnlyChoice());
  switch (outcome.result) {
    case Result::kCantOpen:
      dialog.ShowMessageBox(device::TEXT_CANT_OPEN, device::TEXT_CHECK_DEVICE);
      break;
    case Result::kVersionRead:
      // A missing version clears the label.
      dialog.SetDeviceVersionText(outcome.version_before.value_or(""));
      break;
    case Result::kReadFail:
      dialog.SetDeviceVersionText(device::TEXT_READ_FAIL);
      break;
    case Result::kPass:
      dialog.Send([&] {
        // Unplugged meanwhile: the start screen the removal restored stays.
        if (dialog.Workers().Removals() != removals) return;
        dialog.SetInfoText(device::TEXT_SUCCESS_INFO);
        job.SetProgressText(device::TEXT_SUCCESSFUL);
        dialog.SetPercentText(job.Now().progress_text);
      });
      break;
    case Result::kFail:
    case Result::kSwitched:
    case Result::kCancelled:
      break;
  }
  return outcome;
}

}  // namespace vantor::ui
