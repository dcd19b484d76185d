#include "cli/session.h"

#include <algorithm>
#include <chrono>

#include "device/arrival.h"
#include "device/discovery.h"
#include "device/path_test.h"
#include "engine/downloader.h"
#include "platform/hid/system_backend.h"
#include "platform/time/debug_output.h"

namespace vantor::cli {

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
  if (cancel_ && signal_) cancel_();
}

void Session::Arrived() {
  std::lock_guard lock(mutex_);
  ++arrivals_;
  cv_.notify_all();
}

Description Describe(platform::hid::Backend& backend, const std::string& path) {
  Description d;
  auto handle = backend.Open(path, &d.why);
  d.described = handle && handle->GetAttributes(d.attributes) && handle->GetCaps(d.caps);
  d.upgrade = d.described && MatchesIdentity(d.attributes, d.caps, UPGRADE_VID, UPGRADE_PID);
  if (d.upgrade)
    d.identity = "upgrade interface";
  else if (d.described && MatchesIdentity(d.attributes, d.caps, SWITCH_VID, SWITCH_PID))
    d.identity = "mode-switch interface";
  return d;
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
                                            bool instructions, Deadline deadline, Job* job) {
  std::string no_watch;
  auto watch = backend.WatchChanges(
      [this, job](platform::hid::Change change, const std::string& path) {
        if (change != platform::hid::Change::kArrival) return;
        // The status word of the arrival, as the dialog shows it.
        if (job && IsUpgradePath(path)) device::SetArrivalStatus(*job);
        Arrived();
      },
      &no_watch);
  // Without a watch nothing announces an arrival: look again once a second instead.
  if (!watch)
    platform::DebugOutput("no arrival notifications (" + no_watch + "): listing once a second\n");
  const auto poll = std::chrono::seconds(1);
  if (plug) plug();
  bool told = !instructions;
  bool hinted = false;
  std::unique_lock lock(mutex_);
  for (int seen = -1;;) {
    if (signal_) return WaitEnd::kInterrupted;
    if (seen != arrivals_) {
      seen = arrivals_;
      lock.unlock();
      bool refused = false;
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
    auto woken = [&] { return seen != arrivals_ || signal_ != 0; };
    if (!watch) {
      auto until = std::chrono::steady_clock::now() + poll;
      if (deadline) until = std::min(until, *deadline);
      if (!cv_.wait_until(lock, until, woken)) {
        if (deadline && std::chrono::steady_clock::now() >= *deadline) return WaitEnd::kTimedOut;
        seen = -1;  // time for the next look at the list
      }
    } else if (deadline) {
      if (!cv_.wait_until(lock, *deadline, woken)) return WaitEnd::kTimedOut;
    } else {
      cv_.wait(lock, woken);
    }
  }
}

}  // namespace vantor::cli
