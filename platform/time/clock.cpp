#include "platform/time/clock.h"

#include <chrono>
#include <thread>

#include "platform/time/pacing.h"

namespace vantor::platform {
namespace {

template <Spin kSpin>
class MonotonicClock final : public Clock {
 public:
  std::uint64_t NowNs() override { return SystemTimeSource().NowNs(); }

  bool DelayMs(std::uint32_t ms, const std::atomic<bool>* abort) override {
    // Each thread learns the wake-up lateness of its own sleeps.
    thread_local SpinMargin margin(kSpin);
    return PauseFor(SystemTimeSource(), std::uint64_t{ms} * 1'000'000u, abort, margin);
  }

  void SleepMs(std::uint32_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

// The clock installed on this thread, if any. Only its own thread reads or writes it.
thread_local Clock* t_current = nullptr;

}  // namespace

Clock& SystemClock(Spin spin) {
  static MonotonicClock<Spin::kExact> exact;
  static MonotonicClock<Spin::kThrifty> thrifty;
  if (spin == Spin::kThrifty) return thrifty;
  return exact;
}

Clock& CurrentClock() {
  return t_current ? *t_current : SystemClock();
}

ScopedClock::ScopedClock(Clock& clock) : previous_(t_current) {
  t_current = &clock;
}

ScopedClock::~ScopedClock() {
  t_current = previous_;
}

}  // namespace vantor::platform
