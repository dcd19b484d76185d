/*
 * Waits for the controller to be plugged in, and lets an interrupt from another thread end that
 * wait or cancel a running job. Arrivals and the first signal are kept under one mutex and
 * announced through one condition variable; the waiting loop compares the arrival count with the
 * last one it acted on. A wake-up merely prompts a fresh listing, in which interfaces are opened
 * and matched against the known identities. The same opening step supplies the reasons shown when
 * a controller cannot be opened.
 */
#include "cli/session.h"

#include <algorithm>
#include <chrono>

#include "cli/files.h"
#include "device/discovery.h"
#include "device/identity.h"
#include "device/job_runner.h"
#include "engine/downloader.h"
#include "platform/hid/listing_watch.h"
#include "platform/hid/system_backend.h"
#include "platform/time/debug_output.h"

namespace vantor::cli {
namespace {

class SteadyTime final : public Session::Time {
 public:
  Session::TimePoint Now() override { return std::chrono::steady_clock::now(); }
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 Session::TimePoint until, const std::function<bool()>& woken) override {
    // The far end of the clock is handled apart because some libraries convert the time inside
    // wait_until, where max() could overflow.
    if (until == Session::TimePoint::max()) {
      cv.wait(lock, woken);
      return true;
    }
    return cv.wait_until(lock, until, woken);
  }
};

Session::Time& Steady() {
  static SteadyTime time;
  return time;
}

}  // namespace

Session::Session(Time* time) : time_(time ? *time : Steady()) {}

// The first signal is kept, so a second one does not change what Interrupted() returns, though it
// calls the cancel again. That call runs with mutex_ held: a cancel function that calls back into
// this session would deadlock.
void Session::Interrupt(int signal) {
  std::lock_guard lock(mutex_);
  if (!signal_) signal_ = signal;
  if (cancel_) cancel_();
  cv_.notify_all();
}

int Session::Interrupted() const {
  std::lock_guard lock(mutex_);
  return signal_;
}

void Session::SetCancel(std::function<void()> cancel) {
  std::lock_guard lock(mutex_);
  cancel_ = std::move(cancel);
  // An interrupt that came before the job was set up is not lost: its cancel runs at once.
  if (cancel_ && signal_) cancel_();
}

void Session::Arrived() {
  std::lock_guard lock(mutex_);
  // A count rather than a flag, so an arrival during a look still differs from the number the
  // waiting loop noted.
  ++arrivals_;
  cv_.notify_all();
}

Description Describe(platform::hid::Backend& backend, const std::string& path) {
  Description d;
  auto handle = backend.Open(path, &d.why);
  d.described = handle && handle->GetAttributes(d.attributes) && handle->GetCaps(d.caps);
  d.upgrade =
      d.described && device::MatchesIdentity(d.attributes, d.caps, device::Identity::kUpgrade);
  // The upgrade identity is tested first and wins should both match; with neither, identity stays
  // null.
  if (d.upgrade)
    d.identity = "upgrade interface";
  else if (d.described && device::MatchesIdentity(d.attributes, d.caps, device::Identity::kSwitch))
    d.identity = "mode-switch interface";
  return d;
}

std::string OpenFailureText(platform::hid::Backend& backend, const std::string& headline) {
  std::string text = headline;
  bool denied = false;
  if (const auto list = backend.ListInterfaces()) {
    for (const std::string& path : *list) {
      const Description d = Describe(backend, path);
      if (d.described || d.why.reason.empty()) continue;
      denied = denied || d.why.kind == platform::hid::OpenError::kAccessDenied;
      text += "\n    " + Printable(d.why.reason);
    }
  }
  const std::string hint = platform::hid::AccessHint();
  if (denied && !hint.empty()) text += "\n" + hint;
  return text;
}

namespace {

// Whether an interface of the wanted identities is present now. `refused` is set when an
// interface denied access.
bool ControllerPresent(platform::hid::Backend& backend, bool upgrade_only, bool* refused) {
  const auto list = backend.ListInterfaces();
  if (!list) return false;
  for (const std::string& path : *list) {
    const Description d = Describe(backend, path);
    if (d.why.kind == platform::hid::OpenError::kAccessDenied) *refused = true;
    if (upgrade_only ? d.upgrade : d.identity != nullptr) return true;
  }
  return false;
}

}  // namespace

Session::WaitEnd Session::WaitForController(platform::hid::Backend& backend, Console& console,
                                            const std::function<void()>& plug, bool upgrade_only,
                                            bool instructions,
                                            std::optional<std::chrono::milliseconds> timeout,
                                            device::JobSession* job) {
  const TimePoint start = time_.Now();
  const TimePoint deadline = timeout ? start + *timeout : TimePoint::max();
  auto on_change = [this, job](platform::hid::Change change, const std::string& path) {
    if (change != platform::hid::Change::kArrival) return;
    // The status word of the arrival, as the dialog shows it.
    if (job && device::IsUpgradePath(path)) job->ShowArrival();
    Arrived();
  };
  std::string no_watch;
  auto watch = backend.WatchChanges(on_change, &no_watch);
  // Without a watch nothing announces an arrival: the listing does, looked at on this thread
  // every kListingPeriod.
  std::unique_ptr<platform::hid::ListingWatch> listing;
  if (!watch) {
    platform::DebugOutput(platform::hid::ListingInsteadText(no_watch, kListingPeriod));
    listing = std::make_unique<platform::hid::ListingWatch>(backend, on_change);
  }
  TimePoint next_listing = start + kListingPeriod;
  // Runs without the mutex, since an arrival it causes may be reported at once and Arrived()
  // locks.
  if (plug) plug();
  bool told = !instructions;
  bool hinted = false;
  bool refused = false;  // an interface denied access at the last look
  std::unique_lock lock(mutex_);
  // Starting at -1, which differs from the initial count of 0, forces one look at once, even with
  // a timeout of zero.
  for (int seen = -1;;) {
    if (signal_) return WaitEnd::kInterrupted;
    if (seen != arrivals_) {
      seen = arrivals_;
      // Unlocked while interfaces are opened, as Arrived() and Interrupt() need the mutex. The
      // count was noted before, so an arrival meanwhile leads to another look.
      lock.unlock();
      refused = false;
      const bool present = ControllerPresent(backend, upgrade_only, &refused);
      if (refused && !hinted && !platform::hid::AccessHint().empty()) {
        console.Line(platform::hid::AccessHint());
        hinted = true;
      }
      lock.lock();
      if (present) return WaitEnd::kPresent;
      if (!told) {
        console.Line(
            "Waiting for the controller: turn it off, hold its A key and connect it by USB cable.");
        told = true;
      }
    }
    const TimePoint until = listing ? std::min(deadline, next_listing) : deadline;
    if (time_.WaitUntil(lock, cv_, until, [&] { return seen != arrivals_ || signal_ != 0; }))
      continue;
    const TimePoint now = time_.Now();
    if (now >= deadline) return WaitEnd::kTimedOut;
    if (listing && now >= next_listing) {
      next_listing += kListingPeriod;
      // Missed periods are skipped after a long delay: a listing due at 1000 ms but reached at
      // 3500 is followed by one at 4500, not 2000.
      if (next_listing <= now) next_listing = now + kListingPeriod;
      // Polling may report an arrival on this very thread, and Arrived() takes the mutex itself.
      lock.unlock();
      listing->Poll();
      lock.lock();
      // An interface that refused access may allow it by now (its permissions are set after
      // it appears): look again, arrival or not.
      if (refused) seen = -1;
    }
  }
}

}  // namespace vantor::cli
