// The deadline sleep of pauses on Windows.
//
// Time is QueryPerformanceCounter. A thread has two ways to sleep, and keeps the one whose
// wake-ups it has seen come closer to their time:
// - a high-resolution waitable timer (CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, Windows 10 1803 and
//   later), set to the time left: on Windows it fires on the next tick of the system's fine timer
//   (0.5 ms on common hardware) whatever the timer resolution;
// - NtDelayExecution, the call behind Sleep, given the time left in units of 100 ns with the
//   timer resolution raised to 1 ms (timeBeginPeriod): on Windows it wakes on a tick of that
//   resolution; under Wine it sleeps in the process itself to within tens of microseconds, while
//   Wine's waitable timers go through its server, which counts in whole milliseconds.
// The first sleeps of a thread take turns between the two (they are mostly the slices of a long
// pause, where a late wake-up costs nothing); the thread then keeps the one whose 15th-latest of
// 16 wake-ups was earlier. The learnt margin of the pause covers the lateness of the one kept.
// Where neither is available, a whole-millisecond Sleep stands in.
//
// The first sleep of a thread raises its priority to THREAD_PRIORITY_HIGHEST within the
// process's class, which needs no privilege; a refusal is ignored.
#include "platform/windows/windows_api.h"
// Needs the types of windows.h.
#include <timeapi.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/time/debug_output.h"
#include "platform/time/pacing.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace vantor::platform {
namespace {

using NtDelayExecutionFn = LONG(WINAPI*)(BOOLEAN alertable, LARGE_INTEGER* interval);

NtDelayExecutionFn FindNtDelayExecution() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return nullptr;
  // Through the one function type that matches every other, as GetProcAddress's result must go.
  return reinterpret_cast<NtDelayExecutionFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtDelayExecution")));
}

// The sleeps of one thread, set up on its first sleep and released when the thread ends.
class ThreadSleeper {
 public:
  ThreadSleeper() : delay_(FindNtDelayExecution()) {
    timer_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                    TIMER_ALL_ACCESS);
    period_ = timeBeginPeriod(1) == TIMERR_NOERROR;
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    if (!timer_) chosen_ = Way::kDelay;
  }
  ~ThreadSleeper() {
    if (period_) timeEndPeriod(1);
    if (timer_) CloseHandle(timer_);
  }
  ThreadSleeper(const ThreadSleeper&) = delete;
  ThreadSleeper& operator=(const ThreadSleeper&) = delete;

  // Sleeps about `left_ns`; `now_ns` reads the clock afterwards, to learn how late it woke.
  template <typename Now>
  void Sleep(std::uint64_t left_ns, std::uint64_t deadline_ns, Now now_ns) {
    if (chosen_) {
      SleepWith(*chosen_, left_ns);
      return;
    }
    // Trials: the timer and the delay by turns.
    const Way way = trials_ % 2 == 0 ? Way::kTimer : Way::kDelay;
    SleepWith(way, left_ns);
    const auto late = static_cast<std::int64_t>(now_ns() - deadline_ns);
    lateness_[static_cast<std::size_t>(way)][trials_ / 2] =
        late > 0 ? static_cast<std::uint64_t>(late) : 0;
    if (++trials_ == 2 * kTrials) Choose();
  }

 private:
  enum class Way : std::size_t { kTimer = 0, kDelay = 1 };
  static constexpr std::size_t kTrials = 16;

  void SleepWith(Way way, std::uint64_t left_ns) {
    // Units of 100 ns, rounded up; negative means relative to now.
    LARGE_INTEGER due{};
    due.QuadPart = -static_cast<LONGLONG>((left_ns + 99) / 100);
    if (way == Way::kTimer && SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE)) {
      WaitForSingleObject(timer_, INFINITE);
      return;
    }
    if (delay_) {
      delay_(FALSE, &due);
      return;
    }
    // Sleep counts whole milliseconds; the spin of the pause covers the rest.
    const auto ms = static_cast<DWORD>(left_ns / 1'000'000u);
    if (ms > 0) ::Sleep(ms);
  }

  void Choose() {
    // The 15th of 16 in order: the lateness one wake-up in 16 exceeds, as the margin learns it.
    std::uint64_t high[2] = {};
    for (std::size_t way = 0; way < 2; ++way) {
      auto& seen = lateness_[way];
      std::nth_element(seen.begin(), seen.begin() + (kTrials - 2), seen.end());
      high[way] = seen[kTrials - 2];
    }
    chosen_ = high[0] <= high[1] ? Way::kTimer : Way::kDelay;
    DebugOutput("pauses: 15th of 16 wake-ups " + std::to_string(high[0] / 1000) +
                " us late on the waitable timer, " + std::to_string(high[1] / 1000) +
                " us on NtDelayExecution: sleeping on " +
                (*chosen_ == Way::kTimer ? "the waitable timer\n" : "NtDelayExecution\n"));
    // The timer needs no raised resolution: give it back.
    if (*chosen_ == Way::kTimer && period_) {
      timeEndPeriod(1);
      period_ = false;
    }
  }

  HANDLE timer_ = nullptr;
  const NtDelayExecutionFn delay_;
  bool period_ = false;
  std::optional<Way> chosen_;
  std::size_t trials_ = 0;
  std::array<std::array<std::uint64_t, kTrials>, 2> lateness_{};
};

class WindowsTimeSource final : public TimeSource {
 public:
  WindowsTimeSource() {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    frequency_ = static_cast<std::uint64_t>(frequency.QuadPart);
  }

  std::uint64_t NowNs() override {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    const auto ticks = static_cast<std::uint64_t>(counter.QuadPart);
    // Whole seconds and the remainder apart, so the product never overflows.
    return ticks / frequency_ * 1'000'000'000u + ticks % frequency_ * 1'000'000'000u / frequency_;
  }

  void SleepUntilNs(std::uint64_t deadline_ns) override {
    thread_local ThreadSleeper sleeper;
    const std::uint64_t now = NowNs();
    if (static_cast<std::int64_t>(deadline_ns - now) <= 0) return;
    sleeper.Sleep(deadline_ns - now, deadline_ns, [this] { return NowNs(); });
  }

 private:
  std::uint64_t frequency_ = 1;
};

}  // namespace

TimeSource& SystemTimeSource() {
  static WindowsTimeSource source;
  return source;
}

}  // namespace vantor::platform
