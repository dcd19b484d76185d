#include "device/worker.h"

#include "device/discovery.h"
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
  RunJob(*dialog, removals);
  return 0;
}

namespace {

// The end of a job, shown in the dialog.
class DialogEndView final : public JobEndView {
 public:
  DialogEndView(JobDialog& dialog, unsigned removals) : dialog_(dialog), removals_(removals) {}

  void ShowReadVersion(std::string_view text) override { dialog_.SetDeviceVersionText(text); }

  void ShowSuccess(std::string_view info, std::string_view percent) override {
    Job& job = dialog_.Downloader().GetJob();
    dialog_.Send([&] {
      // Unplugged meanwhile: the start screen the removal restored stays.
      if (dialog_.Workers().Removals() != removals_) return;
      dialog_.SetInfoText(info);
      job.SetProgressText(percent);
      dialog_.SetPercentText(job.strProgress.Get());
    });
  }

 private:
  JobDialog& dialog_;
  unsigned removals_;
};

}  // namespace

bool RunJob(JobDialog& dialog) {
  return RunJob(dialog, dialog.Workers().Removals());
}

bool RunJob(JobDialog& dialog, unsigned removals) {
  CDownloader& downloader = dialog.Downloader();
  Open(downloader);
  if (!downloader.IsOpen()) {
    // A tool that is closing has cancelled the device; nobody is there to read the box.
    if (!downloader.Cancelled()) dialog.ShowMessageBox(TEXT_CANT_OPEN, TEXT_CHECK_DEVICE);
    return false;
  }
  FirmwareVersion v{};
  const bool readOnly = dialog.ReadOnlyChoice();
  const bool ok = downloader.Download(readOnly, v);
  DialogEndView view(dialog, removals);
  return Passed(EndJob(downloader, readOnly, ok, v, view));
}

}  // namespace vantor::device
