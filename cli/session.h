// One run of vantor-flash: waiting for the controller, and what a Ctrl-C reaches.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "cli/console.h"
#include "device/job_runner.h"
#include "platform/hid/hid.h"

namespace vantor::cli {

// Shared by the main thread, the arrival notifications and the interrupt thread.
class Session {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // The time the wait for the controller runs on: the steady clock, unless a test gives its own.
  class Time {
   public:
    virtual ~Time() = default;
    virtual TimePoint Now() = 0;
    // Waits on `cv` (with `lock` held) until `until` or until `woken` holds, whichever comes
    // first; TimePoint::max() waits for `woken` alone. True when `woken` holds.
    virtual bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           TimePoint until, const std::function<bool()>& woken) = 0;
  };

  // Without a watch of the backend's, the interfaces are listed this often.
  static constexpr std::chrono::milliseconds kListingPeriod{1000};

  // `time`, if given, must outlive the session.
  explicit Session(Time* time = nullptr);

  // A Ctrl-C or termination request: ends a wait and cancels the running job, if any.
  void Interrupt(int signal);
  // The signal that interrupted the run; 0 if none.
  int Interrupted() const;
  // What cancels the running job; empty when none runs. Replacing it waits for a cancel that
  // is under way.
  void SetCancel(std::function<void()> cancel);

  // An interface arrived.
  void Arrived();

  enum class WaitEnd { kPresent, kTimedOut, kInterrupted };

  // Waits until the controller is present: now, or when an interface arrives; with
  // `upgrade_only`, only its upgrade identity counts. Without a watch of the backend's the
  // interfaces are listed every kListingPeriod instead. `plug` runs once the arrivals are heard
  // (the simulated controller attaches there). `instructions` says whether to tell the user how
  // to attach the controller when it is not there. Without `timeout` it waits as long as it
  // takes. The arrival of the upgrade interface shows on `job`'s status word, as in the dialog.
  WaitEnd WaitForController(platform::hid::Backend& backend, Console& console,
                            const std::function<void()>& plug, bool upgrade_only, bool instructions,
                            std::optional<std::chrono::milliseconds> timeout,
                            device::JobSession* job = nullptr);

 private:
  Time& time_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  int arrivals_ = 0;
  int signal_ = 0;
  std::function<void()> cancel_;
};

// What opening an interface shows of it.
struct Description {
  bool described = false;  // opened, attributes and capabilities read
  platform::hid::OpenFailure why;
  platform::hid::Attributes attributes;
  platform::hid::Caps caps;
  const char* identity = nullptr;  // the controller identity it matches, if any
  bool upgrade = false;            // it is the upgrade identity
};

Description Describe(platform::hid::Backend& backend, const std::string& path);

// The message of a failed opening: `headline`, then the reason of every interface that refused
// to open (permission denied, device gone, ...), one a line, and the system's hint on access
// when one was denied.
std::string OpenFailureText(platform::hid::Backend& backend, const std::string& headline);

}  // namespace vantor::cli
