/*
 * Turns device notifications into changes of the dialog and of its worker chain. An arrival on the
 * upgrade path starts a worker unless a job is already active; a removal ends the active state and
 * brings back the instructions. The removal count links the two: a worker carries the count from
 * its arrival and compares it before it begins.
 */
#include "ui/arrival.h"

#include <string>

#include "engine/status_texts.h"
#include "ui/worker.h"

namespace vantor::ui {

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

bool OnDeviceChange(JobDialog& dialog, const platform::ui::DeviceEvent& event) {
  using platform::ui::DeviceChange;
  if (!event.is_interface) return true;
  const std::string path = event.name;
  device::JobSession& job = dialog.Session();
  WorkerChain& workers = dialog.Workers();

  if (event.change == DeviceChange::kArrival) {
    dialog.ShowPicture(true);
    if (!device::IsUpgradePath(path)) return true;
    job.ShowArrival();
    if (!workers.bJobActive.load()) {
      workers.bJobActive.store(true);
      dialog.SetInfoText(TEXT_UPDATING);
      // The new worker waits for the one before it, if that is still running; should this
      // attachment be removed meanwhile, it has nothing left to do.
      const unsigned removals = workers.Removals();
      // The worker holds references to the dialog and the chain, so both must outlive it.
      workers.Start([&dialog, &workers, removals] {
        if (workers.Removals() == removals) UpgradeThreadProc(&dialog, removals);
      });
    }
  } else if (event.change == DeviceChange::kRemoval) {
    if (!device::IsUpgradePath(path)) return true;
    job.ShowRemoval();
    // Flag and count change before the pause, so a waiting worker can notice the removal without
    // the 2000 ms delay.
    workers.bJobActive.store(false);
    workers.NoteRemoval();
    job.Clock().SleepMs(REMOVAL_PAUSE_MS);
    dialog.SetInfoText(InstructionsText());
    dialog.ShowPicture(false);
    dialog.ShowPercent(false);
  }
  return true;
}

}  // namespace vantor::ui
