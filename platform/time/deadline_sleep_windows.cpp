// The deadline sleep of pauses on Windows.
//
// Time is QueryPerformanceCounter. The sleep waits on a high-resolution waitable timer of the
// thread (CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, Windows 10 1803 and later), set to the time left
// until the deadline. Where no such timer can be created, the thread raises the timer resolution
// to 1 ms (timeBeginPeriod) around a Sleep that stops one millisecond short of the deadline,
// since Sleep may end up to a tick late; the spin of the pause covers the rest.
//
// The first sleep of a thread raises its priority to THREAD_PRIORITY_HIGHEST within the
// process's class, which needs no privilege; a refusal is ignored.
#include "platform/windows/windows_api.h"
// Needs the types of windows.h.
#include <timeapi.h>

#include "platform/time/pacing.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace vantor::platform {
namespace {

// The timer of one thread, created on its first sleep and closed when the thread ends.
struct ThreadTimer {
  ThreadTimer() {
    handle = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                    TIMER_ALL_ACCESS);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
  }
  ~ThreadTimer() {
    if (handle) CloseHandle(handle);
  }
  ThreadTimer(const ThreadTimer&) = delete;
  ThreadTimer& operator=(const ThreadTimer&) = delete;

  HANDLE handle = nullptr;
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
    thread_local ThreadTimer timer;
    const std::uint64_t now = NowNs();
    if (static_cast<std::int64_t>(deadline_ns - now) <= 0) return;
    const std::uint64_t left = deadline_ns - now;
    if (timer.handle) {
      // A negative due time is relative, in units of 100 ns.
      LARGE_INTEGER due{};
      due.QuadPart = -static_cast<LONGLONG>((left + 99) / 100);
      if (SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE)) {
        WaitForSingleObject(timer.handle, INFINITE);
        return;
      }
    }
    const auto ms = static_cast<DWORD>(left / 1'000'000u);
    if (ms < 2) return;
    timeBeginPeriod(1);
    Sleep(ms - 1);
    timeEndPeriod(1);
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
