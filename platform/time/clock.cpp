#include "platform/time/clock.h"

#include <chrono>
#include <thread>

namespace vantor::platform {
namespace {

class MonotonicClock final : public Clock {
 public:
  std::uint64_t NowNs() override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }

  bool DelayMs(std::uint32_t ms, const std::atomic<bool>* abort) override {
    // Unsigned differences keep the wait exact across any wrap of the counter.
    const std::uint64_t start = NowNs();
    const std::uint64_t wait = std::uint64_t{ms} * 1'000'000u;
    while (NowNs() - start < wait) {
      if (abort && abort->load(std::memory_order_relaxed)) return false;
    }
    return true;
  }

  void SleepMs(std::uint32_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

std::atomic<Clock*> g_current{nullptr};

}  // namespace

Clock& SystemClock() {
  static MonotonicClock clock;
  return clock;
}

Clock& CurrentClock() {
  Clock* c = g_current.load(std::memory_order_acquire);
  return c ? *c : SystemClock();
}

ScopedClock::ScopedClock(Clock& clock)
    : previous_(g_current.exchange(&clock, std::memory_order_acq_rel)) {}

ScopedClock::~ScopedClock() {
  g_current.store(previous_, std::memory_order_release);
}

}  // namespace vantor::platform
