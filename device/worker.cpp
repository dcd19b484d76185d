#include "device/worker.h"

#include "engine/reports.h"

namespace vantor::device {

void WorkerChain::Start(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  started_.fetch_add(1);
  std::thread previous = std::move(last_);
  last_ = std::thread([this, previous = std::move(previous), job = std::move(job)]() mutable {
    if (previous.joinable()) previous.join();
    const int now = running_.fetch_add(1) + 1;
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
    last = std::move(last_);
  }
  if (last.joinable()) last.join();
}

unsigned UpgradeThreadProc(JobDialog* dialog) {
  return UpgradeThreadProc(dialog, dialog->Workers().Removals());
}

unsigned UpgradeThreadProc(JobDialog* dialog, unsigned removals) {
  WorkerChain& workers = dialog->Workers();
  dialog->ReadOnlyChoice() = dialog->ReadOnlyChecked();
  if (!dialog->ReadOnlyChoice()) {
    // Checked and done as one step of the user-interface thread, so a removal handled there
    // comes wholly before or wholly after it.
    dialog->Send([&] {
      if (workers.Removals() == removals) dialog->ShowPercent(true);
    });
  }
  if (RunJob(*dialog)) {
    dialog->Send([&] {
      if (workers.Removals() != removals) return;  // unplugged meanwhile: start screen stays
      dialog->SetInfoText(TEXT_SUCCESS_INFO);
      g_strProgress.Set(TEXT_SUCCESSFUL);
      dialog->SetPercentText(g_strProgress.Get());
    });
  }
  return 0;
}

bool RunJob(JobDialog& dialog) {
  CDownloader& downloader = dialog.Downloader();
  downloader.Open();
  if (!downloader.IsOpen()) {
    // A tool that is closing has cancelled the device; nobody is there to read the box.
    if (!downloader.Cancelled()) dialog.ShowMessageBox(TEXT_CANT_OPEN, TEXT_CHECK_DEVICE);
    return false;
  }
  FirmwareVersion v{};
  const bool readOnly = dialog.ReadOnlyChoice();
  const bool ok = downloader.Download(readOnly, v);
  if (readOnly) {
    // The interface stays open until the next Open or the end of the dialog.
    dialog.SetDeviceVersionText(ok ? FormatVersion(v) : std::string(TEXT_READ_FAIL));
    return false;
  }
  bool passed = false;
  if (g_nActivePid.load() == SWITCH_PID) {
    g_bSwitchSent.store(ok);
  } else if (ok) {
    SetStatus(STATUS_OK, TEXT_PASS);
    passed = true;
  } else {
    SetStatus(STATUS_ERROR, TEXT_FAIL);
  }
  downloader.Close();
  return passed;
}

}  // namespace vantor::device
