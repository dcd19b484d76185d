// Finding and opening the controller among all HID interfaces present.
#include "device/discovery.h"

#include <string>

#include "engine/downloader.h"
#include "platform/time/debug_output.h"

namespace vantor {
namespace {
// The upgrade identity's top-level usage: Consumer Control.
constexpr std::uint16_t UPGRADE_USAGE_PAGE = 0x0C;
constexpr std::uint16_t UPGRADE_USAGE = 0x01;
}  // namespace

bool MatchesIdentity(const platform::hid::Attributes& a, const platform::hid::Caps& c,
                     std::uint16_t vendorId, std::uint16_t productId) {
  if (a.VendorID != vendorId || a.ProductID != productId) return false;
  if (vendorId == SWITCH_VID) return c.OutputReportByteLength == SWITCH_REPORT_SIZE;
  return c.Usage == UPGRADE_USAGE && c.UsagePage == UPGRADE_USAGE_PAGE &&
         c.InputReportByteLength == REPORT_SIZE;
}

std::string IdentityMismatch(const platform::hid::Attributes& a, const platform::hid::Caps& c) {
  if (MatchesIdentity(a, c, UPGRADE_VID, UPGRADE_PID) ||
      MatchesIdentity(a, c, SWITCH_VID, SWITCH_PID))
    return {};
  const bool upgrade = a.VendorID == UPGRADE_VID;
  const std::string identity = upgrade ? "the upgrade identity" : "the mode-switch identity";
  auto differs = [&](const char* field, unsigned have, unsigned want) {
    return std::string(field) + " " + std::to_string(have) + " differs from " + identity + "'s " +
           std::to_string(want);
  };
  if (!upgrade && a.VendorID != SWITCH_VID)
    return "vendor_id " + std::to_string(a.VendorID) + " is neither the upgrade identity's " +
           std::to_string(UPGRADE_VID) + " nor the mode-switch identity's " +
           std::to_string(SWITCH_VID);
  const unsigned pid = upgrade ? UPGRADE_PID : SWITCH_PID;
  if (a.ProductID != pid) return differs("product_id", a.ProductID, pid);
  if (!upgrade)
    return differs("output_report_length", c.OutputReportByteLength, SWITCH_REPORT_SIZE);
  if (c.UsagePage != UPGRADE_USAGE_PAGE)
    return differs("usage_page", c.UsagePage, UPGRADE_USAGE_PAGE);
  if (c.Usage != UPGRADE_USAGE) return differs("usage", c.Usage, UPGRADE_USAGE);
  return differs("input_report_length", c.InputReportByteLength, REPORT_SIZE);
}

bool FindHidDevice(HidDevice& device, std::uint16_t vendorId, std::uint16_t productId) {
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
    if (described && MatchesIdentity(device.Attributes, device.Caps, vendorId, productId)) {
      device.SetHandle(std::move(handle));
      return true;
    }
    // Not ours: `handle` closes here.
  }
}

bool Open(CDownloader& downloader) {
  Job& job = downloader.GetJob();
  const Job::ThreadScope scope(job);
  downloader.Close();
  HidDevice& device = downloader.m_Device;
  for (int attempt = 0; attempt <= 20; ++attempt) {
    downloader.Pause(5);
    if (downloader.Cancelled()) break;
    if (FindHidDevice(device, UPGRADE_VID, static_cast<std::uint16_t>(UPGRADE_PID))) {
      job.nActivePid = UPGRADE_PID;
      return true;
    }
    if (FindHidDevice(device, SWITCH_VID, static_cast<std::uint16_t>(SWITCH_PID))) {
      job.nActivePid = SWITCH_PID;
      return true;
    }
  }
  platform::DebugOutput("no controller found: 21 attempts of both identities\n");
  return false;
}

}  // namespace vantor
