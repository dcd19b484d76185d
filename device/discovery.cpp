// Finding and opening the controller among all HID interfaces present.
#include "device/discovery.h"

#include <string>

#include "platform/time/debug_output.h"

namespace vantor::device {

bool FindHidDevice(HidDevice& device, Identity identity) {
  device.SetHandle(nullptr);
  for (std::size_t index = 0;; ++index) {
    // A fresh list for every index, as interfaces may come and go during the search.
    const auto list = device.backend->ListInterfaces();
    if (!list) {
      platform::DebugOutput("Can't find any device\n");
      return false;
    }
    if (index >= list->size()) {
      platform::DebugOutput("Request interface data error\n");
      return false;
    }
    device.szDevicePath = (*list)[index];
    std::unique_ptr<platform::hid::Handle> handle = device.backend->Open(device.szDevicePath);
    if (!handle) continue;  // refuses read and write access, or gone: skip it

    device.Attributes = {};
    device.Caps = {};
    const bool described = handle->GetAttributes(device.Attributes) && handle->GetCaps(device.Caps);
    if (described && MatchesIdentity(device.Attributes, device.Caps, identity)) {
      device.SetHandle(std::move(handle));
      return true;
    }
    // Not ours: `handle` closes here.
  }
}

StepStatus Open(CDownloader& downloader) {
  Job& job = downloader.GetJob();
  const Job::ThreadScope scope(job);
  downloader.Close();
  HidDevice& device = downloader.m_Device;
  for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
    downloader.Pause(OPEN_ATTEMPT_PAUSE_MS);
    if (downloader.Cancelled()) return StepStatus(Reason::kCancelled, "cancelled");
    for (const IdentityInfo& info : kIdentities) {
      if (FindHidDevice(device, info.identity)) {
        job.SetActiveInterface(info.engine_interface);
        return {};
      }
    }
  }
  const std::string why =
      "no controller found: " + std::to_string(OPEN_ATTEMPTS) + " attempts of both identities";
  platform::DebugOutput(why + "\n");
  return StepStatus(Reason::kCantOpen, why);
}

}  // namespace vantor::device
