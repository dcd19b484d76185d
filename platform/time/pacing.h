// How a pause of the real clock is taken.
//
// A pause sleeps on an absolute deadline of a monotonic clock until a short margin before its
// end, then spins to the exact end. The sleep gives the processor to other programs; the spin
// absorbs the scheduler's wake-up latency, so on an idle machine the pause ends within
// microseconds of its time, as a pure busy-wait would. A pause never ends early: only the spin
// decides when it is over, and the sleep never aims past the start of the spin.
//
// The margin is learnt per thread from the lateness of its own wake-ups (SpinMargin): it follows
// a high quantile of the observed lateness, so that most pauses end exactly. What the spin costs
// is not how late a timer wakes but how much that lateness varies: a timer that always wakes
// 500 us late is met by sleeping 500 us less, with no spin at all. So the margin follows the
// lateness wherever it lies (a Windows timer wakes on a tick of 0.5 ms or more), but stays within
// a fixed spread above the lateness nearly every wake-up has. On a busy machine, where waking up
// can take anything from microseconds to milliseconds, that spread bound keeps the spin a small
// share of each pause: spinning longer would only burn the processor.
//
// Long pauses sleep in slices, so a set abort flag ends the pause within one slice.
//
// The time source is one file per operating system (deadline_sleep_posix.cpp,
// deadline_sleep_windows.cpp); tests inject their own to check the rules without waiting.
#pragma once

#include <atomic>
#include <cstdint>

namespace vantor::platform {

// Where a pause gets the time and its sleep from.
class TimeSource {
 public:
  virtual ~TimeSource() = default;
  // Monotonic time in nanoseconds from an arbitrary origin.
  virtual std::uint64_t NowNs() = 0;
  // Sleeps until about `deadline_ns` of NowNs. May return before it (a signal) or after it (the
  // scheduler's wake-up latency); the caller checks the time again either way.
  virtual void SleepUntilNs(std::uint64_t deadline_ns) = 0;
};

// The operating system's monotonic clock and deadline sleep. Its first sleep on a thread also
// tunes that thread for pacing (finer timers, a higher priority where granted freely).
TimeSource& SystemTimeSource();

// How much of the wake-up lateness a pause takes up by spinning.
enum class Spin {
  // Most pauses end within microseconds of their time: the sleep stops at the lateness that one
  // wake-up in 16 exceeds, and the spin covers the rest. One job on a thread of its own.
  kExact,
  // Most pauses end at their wake-up, a little late: the sleep stops at the lateness nearly every
  // wake-up has (one in 16 comes earlier and spins the short rest). For many jobs at once, where
  // a spin per job would take a share of a processor per job: the pauses then last about the
  // spread of the lateness longer (tens of microseconds on an idle Linux machine).
  kThrifty,
};

// The longest single sleep of a pause: how late at most a set abort flag is noticed.
inline constexpr std::uint64_t kAbortSliceNs = 10'000'000;
// The same for thrifty pauses. Each wake-up of a job costs processor time, and a station runs
// up to a bus of jobs at once: slices of 100 ms wake a job's 2 s pause 20 times instead of 200
// and take its 60 ms pauses in one sleep instead of six, while a cancel is still at once to the
// user.
inline constexpr std::uint64_t kThriftyAbortSliceNs = 100'000'000;

// How long before the end of a pause its sleep stops, learnt from wake-up lateness.
class SpinMargin {
 public:
  explicit SpinMargin(Spin spin = Spin::kExact) : spin_(spin) {}

  static constexpr std::uint64_t kMinNs = 10'000;
  // Above the usual lateness (the floor below), the margin covers at most this much more: the
  // longest spin of a pause whose wake-up came as early as nearly all others, a tenth of a 3 ms
  // pause. It covers most of the spread of a timer that fires on 0.5 ms ticks.
  static constexpr std::uint64_t kMaxSpreadNs = 300'000;
  // The margin never exceeds this, however late the timer; a 3 ms pause still sleeps.
  static constexpr std::uint64_t kMaxNs = 2'000'000;
  static constexpr std::uint64_t kStartNs = 100'000;

  // The margin, within the bounds above: the lateness that one wake-up in 16 exceeds (kExact),
  // or that one in 16 undercuts (kThrifty).
  std::uint64_t Ns() const;
  // The longest single sleep of a pause (kAbortSliceNs, or kThriftyAbortSliceNs).
  std::uint64_t SliceNs() const {
    return spin_ == Spin::kThrifty ? kThriftyAbortSliceNs : kAbortSliceNs;
  }
  // One wake-up came `lateness_ns` after the time it asked for.
  void Observe(std::uint64_t lateness_ns);

 private:
  Spin spin_;
  std::uint64_t high_ = kStartNs;   // exceeded by one wake-up in 16
  std::uint64_t floor_ = kStartNs;  // undercut by one wake-up in 16
};

// Waits at least `wait_ns` from now on `source`. Returns false as soon as `abort` is seen true
// (at the latest one slice of `margin` after it was set), true once the full time has passed.
bool PauseFor(TimeSource& source, std::uint64_t wait_ns, const std::atomic<bool>* abort,
              SpinMargin& margin);

}  // namespace vantor::platform
