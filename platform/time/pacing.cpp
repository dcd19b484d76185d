#include "platform/time/pacing.h"

#include <algorithm>

namespace vantor::platform {

std::uint64_t SpinMargin::Ns() const {
  const std::uint64_t aim = spin_ == Spin::kExact ? std::min(high_, floor_ + kMaxSpreadNs) : floor_;
  return std::clamp(aim, kMinNs, kMaxNs);
}

void SpinMargin::Observe(std::uint64_t lateness_ns) {
  // Two quantile trackers. The high one goes up by 15 steps when a wake-up came later than it and
  // down by one otherwise, so it settles where one wake-up in 16 is later; the floor goes the
  // other way and settles where one in 16 is earlier. Both stay within what a margin can use.
  constexpr std::uint64_t kStepNs = 1'000;
  constexpr std::uint64_t kLimitNs = kMaxNs + 15 * kStepNs;
  if (lateness_ns > high_) {
    high_ = std::min(high_ + 15 * kStepNs, kLimitNs);
  } else if (high_ > kStepNs) {
    high_ -= kStepNs;
  }
  if (lateness_ns < floor_) {
    floor_ = floor_ > 15 * kStepNs ? floor_ - 15 * kStepNs : 0;
  } else {
    floor_ = std::min(floor_ + kStepNs, kLimitNs);
  }
}

bool PauseFor(TimeSource& source, std::uint64_t wait_ns, const std::atomic<bool>* abort,
              SpinMargin& margin) {
  // Unsigned differences from the start keep the wait exact across any wrap of the clock.
  const std::uint64_t start = source.NowNs();
  for (;;) {
    const std::uint64_t elapsed = source.NowNs() - start;
    if (elapsed >= wait_ns) return true;
    if (abort && abort->load(std::memory_order_relaxed)) return false;
    const std::uint64_t left = wait_ns - elapsed;
    if (left <= margin.Ns()) continue;  // the spin
    const std::uint64_t wake = start + elapsed + std::min(left - margin.Ns(), margin.SliceNs());
    source.SleepUntilNs(wake);
    const auto lateness = static_cast<std::int64_t>(source.NowNs() - wake);
    if (lateness >= 0) margin.Observe(static_cast<std::uint64_t>(lateness));
  }
}

}  // namespace vantor::platform
