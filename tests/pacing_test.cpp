// The rules of a pause on the real clock, checked on an injected time source that never waits:
// a pause never ends early, whatever its sleeps do; it ends close to its time once the margin has
// learnt the wake-up lateness; the spin stays bounded; an abort ends a long pause within a slice.
#include "platform/time/pacing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace vantor::test {
namespace {

using platform::kAbortSliceNs;
using platform::SpinMargin;

constexpr std::uint64_t kSpinStepNs = 100;  // each reading of the clock takes this long

// Time moves by kSpinStepNs at every reading and by the sleeps, which wake `late_ns` after the
// time asked for, or halfway there when `early` (as a signal would).
class FakeTime final : public platform::TimeSource {
 public:
  FakeTime(std::uint64_t start, std::int64_t late_ns, bool early)
      : now_(start), late_ns_(late_ns), early_(early) {}

  std::uint64_t NowNs() override {
    now_ += kSpinStepNs;
    spun_ns_ += kSpinStepNs;
    if (abort_at_ && now_ - origin_ >= abort_at_) abort.store(true);
    return now_;
  }

  void SleepUntilNs(std::uint64_t deadline_ns) override {
    last_sleep_target_ = deadline_ns;
    ++sleeps_;
    const auto ahead = static_cast<std::int64_t>(deadline_ns - now_);
    if (early_ && ahead > 0) {
      now_ += static_cast<std::uint64_t>(ahead / 2);
    } else if (ahead > 0) {
      now_ += static_cast<std::uint64_t>(ahead + late_ns_);
    }
    if (abort_at_ && now_ - origin_ >= abort_at_) abort.store(true);
  }

  // Sets `abort` once `after_ns` have passed from now.
  void AbortAfter(std::uint64_t after_ns) {
    origin_ = now_;
    abort_at_ = after_ns;
  }

  std::uint64_t now_;
  std::uint64_t spun_ns_ = 0;
  std::uint64_t last_sleep_target_ = 0;
  int sleeps_ = 0;
  std::atomic<bool> abort{false};

 private:
  std::int64_t late_ns_;
  bool early_;
  std::uint64_t origin_ = 0;
  std::uint64_t abort_at_ = 0;
};

struct WakeCase {
  const char* name;
  std::uint64_t start;
  std::int64_t late_ns;
  bool early;
  std::uint64_t settled_overshoot_ns;  // largest overshoot allowed once the margin has learnt
};

TEST(Pacing, APauseNeverEndsEarlyAndEndsCloseOnceTheMarginHasLearnt) {
  constexpr std::uint64_t kWait = 3'000'000;
  const WakeCase cases[] = {
      {"on time", 1'000'000, 0, false, 1'000},
      {"50 us late", 1'000'000, 50'000, false, 1'000},
      {"150 us late", 1'000'000, 150'000, false, 1'000},
      // Beyond the largest margin: the pause ends late, but the spin stays bounded.
      {"5 ms late", 1'000'000, 5'000'000, false, 5'000'000},
      {"woken early by signals", 1'000'000, 0, true, 1'000},
      {"clock wraps during the pause", std::numeric_limits<std::uint64_t>::max() - 1'000'000,
       50'000, false, 1'000},
  };
  for (const WakeCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTime time(c.start, c.late_ns, c.early);
    SpinMargin margin;
    for (int pause = 0; pause < 300; ++pause) {
      const std::uint64_t start = time.now_;
      time.spun_ns_ = 0;
      ASSERT_TRUE(platform::PauseFor(time, kWait, nullptr, margin));
      const std::uint64_t took = time.now_ - start;
      ASSERT_GE(took, kWait) << "pause " << pause;
      // The pause slept, and never aimed its sleep at or past its end.
      ASSERT_GT(time.sleeps_, 0);
      ASSERT_LT(time.last_sleep_target_ - start, kWait);
      ASSERT_LE(time.spun_ns_, SpinMargin::kMaxNs + 2 * kSpinStepNs) << "pause " << pause;
      if (pause >= 200) {
        ASSERT_LE(took - kWait, c.settled_overshoot_ns) << "pause " << pause;
      }
    }
  }
}

TEST(Pacing, AnAbortEndsALongPauseWithinOneSlice) {
  FakeTime time(1'000'000, 30'000, false);
  SpinMargin margin;
  const std::uint64_t start = time.now_;
  time.AbortAfter(500'000'000);
  EXPECT_FALSE(platform::PauseFor(time, 2'000'000'000, &time.abort, margin));
  EXPECT_LE(time.now_ - start, 500'000'000 + kAbortSliceNs + 30'000 + 1'000);

  // Without an abort the same pause runs its full time.
  FakeTime calm(1'000'000, 30'000, false);
  const std::uint64_t calm_start = calm.now_;
  EXPECT_TRUE(platform::PauseFor(calm, 2'000'000'000, &calm.abort, margin));
  EXPECT_GE(calm.now_ - calm_start, 2'000'000'000u);
}

}  // namespace
}  // namespace vantor::test
