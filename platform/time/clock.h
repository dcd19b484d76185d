// The clock behind every pause of the engine and the one plain sleep of the dialog.
//
// DelayMs is a busy-wait on a monotonic clock: it never sleeps, yields or processes messages,
// so the pacing of the reports does not depend on the scheduler. Tests install a virtual
// clock that advances instantly and records every pause.
#pragma once

#include <atomic>
#include <cstdint>

namespace vantor::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time in nanoseconds from an arbitrary origin.
  virtual std::uint64_t NowNs() = 0;
  // Waits at least `ms` milliseconds without giving up the processor. Returns early (false)
  // only when `abort` becomes true; true once the full time has passed.
  virtual bool DelayMs(std::uint32_t ms, const std::atomic<bool>* abort) = 0;
  // A plain sleep of the calling thread (the dialog's pause after a removal).
  virtual void SleepMs(std::uint32_t ms) = 0;
};

// The process's real monotonic clock.
Clock& SystemClock();

// The clock in use; the system clock unless a test installed another.
Clock& CurrentClock();

// Installs `clock` as the current clock for the lifetime of this object.
class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

// Busy-waits on the current clock (see Clock::DelayMs).
inline bool DelayMs(std::uint32_t ms, const std::atomic<bool>* abort = nullptr) {
  return CurrentClock().DelayMs(ms, abort);
}

inline void SleepMs(std::uint32_t ms) {
  CurrentClock().SleepMs(ms);
}

}  // namespace vantor::platform
