/*
 * Turns device-change notices into upgrade jobs and screen updates. An arrival at the upgrade path
 * sets the status word and, unless a job is already marked active, starts one worker; a removal
 * clears that mark, so that the next arrival can start another. The removal count ties a worker to
 * its attachment: it is read before the worker starts and compared when it runs.
 */
#include "device/arrival.h"

#include <string>

#include "device/worker.h"
#include "engine/job_state.h"

namespace vantor::device {

namespace {
constexpr std::string_view kInstruction1 = "1.Turn off the controller.\r\n";
constexpr std::string_view kInstruction2 = "2.Press and hold the A key\r\n";
constexpr std::string_view kInstruction3 =
    "3.Connect the controller to the PC using the USB cable..\r\n";
}  // namespace

std::string InstructionsText() {
  std::string text;
  text.append(kInstruction1).append(kInstruction2).append(kInstruction3);
  return text;
}

// Goes by the job's active product id, not by the path that has just arrived.
void SetArrivalStatus(Job& job) {
  if (job.nActivePid.load() == SWITCH_PID) {
    job.SetStatus(STATUS_BUSY, job.bSwitchSent.load() ? TEXT_DOWNLOADING : TEXT_PLUG_AGAIN);
  } else {
    job.SetStatus(STATUS_OK, TEXT_CONNECTED);
  }
}

bool OnDeviceChange(JobDialog& dialog, const platform::ui::DeviceEvent& event) {
  using namespace platform::ui;
  if (event.device_type != kDeviceTypeInterface) return true;
  const std::string path = event.name;
  Job& job = dialog.Downloader().GetJob();
  WorkerChain& workers = dialog.Workers();

  if (event.type == kDeviceArrival) {
    // Shown for the arrival of any interface, before the path is checked.
    dialog.ShowPicture(true);
    if (!IsUpgradePath(path)) return true;
    SetArrivalStatus(job);
    if (!workers.bJobActive.load()) {
      workers.bJobActive.store(true);
      dialog.SetInfoText(TEXT_UPDATING);
      // The new worker waits for the one before it, if that is still running; should this
      // attachment be removed meanwhile, it has nothing left to do.
      const unsigned removals = workers.Removals();
      // `dialog` and `workers` are captured by reference, so both must outlive the worker.
      workers.Start([&dialog, &workers, removals] {
        if (workers.Removals() == removals) UpgradeThreadProc(&dialog, removals);
      });
    }
  } else if (event.type == kDeviceRemoveComplete) {
    if (!IsUpgradePath(path)) return true;
    job.SetStatus(STATUS_ERROR, TEXT_DISCONNECTED);
    job.SetProgressText(FormatPercent(0));
    workers.bJobActive.store(false);
    workers.NoteRemoval();
    job.JobClock().SleepMs(REMOVAL_PAUSE_MS);
    dialog.SetInfoText(InstructionsText());
    dialog.ShowPicture(false);
    dialog.ShowPercent(false);
  }
  return true;
}

}  // namespace vantor::device
