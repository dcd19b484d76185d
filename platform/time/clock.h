// The clock behind every pause of the engine and the one plain sleep of the dialog.
//
// DelayMs waits on a monotonic clock and never ends early: it sleeps on an absolute deadline
// until shortly before the end, then spins to the exact end (platform/time/pacing.h). That is
// as exact as a pure busy-wait on an idle machine and costs little processor time and precision
// on a busy one. It processes no messages. Tests install a virtual clock that advances
// instantly and records every pause.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/time/pacing.h"

namespace vantor::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time in nanoseconds from an arbitrary origin.
  virtual std::uint64_t NowNs() = 0;
  // Waits at least `ms` milliseconds. Returns early (false) only when `abort` becomes true,
  // noticed within about 10 ms even during a long wait (100 ms on the thrifty clock, whose
  // pauses wake less often); true once the full time has passed.
  virtual bool DelayMs(std::uint32_t ms, const std::atomic<bool>* abort) = 0;
  // A plain sleep of the calling thread (the dialog's pause after a removal).
  virtual void SleepMs(std::uint32_t ms) = 0;
};

// The process's real monotonic clock, its pauses spinning as `spin` says (pacing.h).
Clock& SystemClock(Spin spin = Spin::kExact);

// The clock in use on the calling thread: the system clock unless another was installed on
// this thread. Other threads are not affected, so jobs on several threads each keep their own.
Clock& CurrentClock();

// Installs `clock` as the calling thread's current clock for the lifetime of this object (the
// one before it comes back afterwards). Create and destroy it on the same thread.
class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

// Waits on the current clock (see Clock::DelayMs).
inline bool DelayMs(std::uint32_t ms, const std::atomic<bool>* abort = nullptr) {
  return CurrentClock().DelayMs(ms, abort);
}

inline void SleepMs(std::uint32_t ms) {
  CurrentClock().SleepMs(ms);
}

}  // namespace vantor::platform
