#include "cli/station_job.h"

#include <atomic>
#include <mutex>
#include <string>

#include "device/worker.h"
#include "engine/downloader.h"
#include "platform/time/debug_output.h"

namespace vantor::cli::station {
namespace {

// The engine keeps a job's state in process-wide variables: one job at a time uses them.
std::mutex& EngineMutex() {
  static std::mutex mutex;
  return mutex;
}

class EngineJob final : public Job {
 public:
  EngineJob(platform::hid::Backend& backend, bool verbose)
      : downloader_(backend), verbose_(verbose) {}

  Outcome Run() override {
    std::lock_guard engine(EngineMutex());
    active_ = true;
    struct Inactive {
      std::atomic<bool>& flag;
      ~Inactive() { flag = false; }
    } inactive{active_};
    ResetJobState();
    Outcome o;
    if (!downloader_.Open()) {
      o.result = downloader_.Cancelled() ? Result::kFail : Result::kCantOpen;
      o.reason = downloader_.Cancelled() ? "cancelled"
                                         : std::string(device::TEXT_CHECK_DEVICE) + ": " +
                                               std::string(device::TEXT_CANT_OPEN);
      return o;
    }
    o.path = downloader_.m_Device.szDevicePath;
    const bool onSwitch = g_nActivePid.load() == SWITCH_PID;
    FirmwareVersion v{};
    const bool ok = downloader_.Download(false, v);
    downloader_.Close();
    if (onSwitch) {
      o.result = ok ? Result::kSwitched : Result::kFail;
      if (!ok) o.reason = downloader_.Cancelled() ? "cancelled" : "Begin Download not written";
      return o;
    }
    o.result = ok ? Result::kPass : Result::kFail;
    if (ok) o.version_after = FormatVersion(v);
    if (!ok) o.reason = downloader_.Cancelled() ? "cancelled" : "the job failed";
    return o;
  }

  void Cancel() override { downloader_.Cancel(); }

  Progress Now() const override {
    Progress p;
    if (!active_) return p;
    p.percent = g_nProgress.load();
    p.transfer = p.percent > 0;
    p.status = p.transfer ? "Downloading" : "Connected";
    return p;
  }

 private:
  CDownloader downloader_;
  bool verbose_;
  std::atomic<bool> active_{false};
};

}  // namespace

std::unique_ptr<Job> MakeEngineJob(platform::hid::Backend& backend, bool verbose) {
  return std::make_unique<EngineJob>(backend, verbose);
}

}  // namespace vantor::cli::station
