// One run of vantor-flash: waiting for the controller, and what a Ctrl-C reaches.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "cli/console.h"
#include "platform/hid/hid.h"

namespace vantor::cli {

// Shared by the main thread, the arrival notifications and the interrupt thread.
class Session {
 public:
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
  using Deadline = std::optional<std::chrono::steady_clock::time_point>;

  // Waits until the controller is present: now, or when an interface arrives; with
  // `upgrade_only`, only its upgrade identity counts. `plug` runs once the arrivals are heard
  // (the simulated controller attaches there). `instructions` says whether to tell the user how
  // to attach the controller when it is not there.
  WaitEnd WaitForController(platform::hid::Backend& backend, Console& console,
                            const std::function<void()>& plug, bool upgrade_only, bool instructions,
                            Deadline deadline, Job* job = nullptr);

 private:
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

}  // namespace vantor::cli
