#include "cli/station_job.h"

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "cli/files.h"
#include "device/discovery.h"
#include "device/job_end.h"
#include "engine/downloader.h"
#include "engine/job.h"

namespace vantor::cli::station {
namespace {

// A station job on its own job object: its clock, its texts and its diagnostics are its own,
// so jobs on different controllers share nothing.
class EngineJob final : public Job, public JobObserver, public device::JobEndView {
 public:
  EngineJob(platform::hid::Backend& backend, bool verbose, platform::Clock& clock)
      : job_(clock), downloader_(backend, job_), verbose_(verbose) {
    job_.SetDebugSink([this](std::string_view text) { TakeDebug(text); });
  }

  Outcome Run() override {
    vantor::Job::ThreadScope scope(job_);
    job_.SetObserver(this);
    Outcome o = RunJob();
    job_.SetObserver(nullptr);
    return o;
  }

  void Cancel() override { downloader_.Cancel(); }

  Progress Now() const override {
    Progress p;
    p.percent = job_.nProgress.load();
    p.transfer = p.percent > 0;
    p.status = job_.strStatus.Get();
    p.version = job_.strVersion.Get();
    return p;
  }

  // JobObserver: the first version shown is the one before the upgrade, a later one the new.
  void OnStatusText(std::string_view) override {}
  void OnVersionText(std::string_view text) override {
    std::lock_guard lock(mutex_);
    (before_ ? after_ : before_) = std::string(text);
  }
  // JobEndView.
  void ShowReadVersion(std::string_view) override {}
  void ShowSuccess(std::string_view, std::string_view percent) override {
    job_.SetProgressText(percent);
  }

 private:
  Outcome RunJob() {
    Outcome o;
    if (!Open(downloader_)) {
      o.result = downloader_.Cancelled() ? Result::kFail : Result::kCantOpen;
      o.reason = downloader_.Cancelled() ? std::string("cancelled")
                                         : std::string(device::TEXT_CHECK_DEVICE) + ": " +
                                               std::string(device::TEXT_CANT_OPEN);
      return o;
    }
    o.path = downloader_.m_Device.szDevicePath;
    FirmwareVersion v{};
    const bool ok = downloader_.Download(false, v);
    const device::JobResult result = device::EndJob(downloader_, false, ok, v, *this);
    std::lock_guard lock(mutex_);
    o.version_before = before_;
    o.version_after = after_;
    switch (result) {
      case device::JobResult::kPass:
        o.result = Result::kPass;
        break;
      case device::JobResult::kSwitchSent:
        o.result = Result::kSwitched;
        break;
      default:
        o.result = Result::kFail;
        o.reason = downloader_.Cancelled() ? std::string("cancelled") : last_;
        break;
    }
    return o;
  }

  // The job's own diagnostics: the last line is the reason of a failure; with --verbose every
  // line goes to standard error, headed by the interface's path.
  void TakeDebug(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    if (text.empty()) return;
    if (verbose_)
      std::fprintf(stderr, "%s: %s\n", Printable(downloader_.m_Device.szDevicePath).c_str(),
                   Printable(text).c_str());
    std::lock_guard lock(mutex_);
    last_ = Printable(text);
  }

  vantor::Job job_;
  CDownloader downloader_;
  const bool verbose_;
  std::mutex mutex_;
  std::optional<std::string> before_;  // guarded by mutex_
  std::optional<std::string> after_;   // guarded by mutex_
  std::string last_;                   // guarded by mutex_
};

}  // namespace

std::unique_ptr<Job> MakeEngineJob(platform::hid::Backend& backend, bool verbose,
                                   platform::Clock& clock) {
  return std::make_unique<EngineJob>(backend, verbose, clock);
}

}  // namespace vantor::cli::station
