#include "platform/time/pacing.h"

#include <algorithm>

namespace vantor::platform {

void SpinMargin::Observe(std::uint64_t lateness_ns) {
  // A quantile tracker: up by 15 steps when a wake-up came later than the margin, down by one
  // otherwise. It settles where one wake-up in 16 is later than the margin.
  constexpr std::uint64_t kStepNs = 1'000;
  if (lateness_ns > ns_) {
    ns_ = std::min(ns_ + 15 * kStepNs, kMaxNs);
  } else {
    ns_ = std::max(ns_ - kStepNs, kMinNs);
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
    const std::uint64_t wake = start + elapsed + std::min(left - margin.Ns(), kAbortSliceNs);
    source.SleepUntilNs(wake);
    const auto lateness = static_cast<std::int64_t>(source.NowNs() - wake);
    if (lateness >= 0) margin.Observe(static_cast<std::uint64_t>(lateness));
  }
}

}  // namespace vantor::platform
