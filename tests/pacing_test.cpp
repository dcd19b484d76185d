// The rules of a pause on the real clock, checked on an injected time source that never waits:
// a pause never ends early, whatever its sleeps do; it ends close to its time once the margin has
// learnt the wake-up lateness, even when the timer always wakes late by far more than the spin may
// take; the spin stays bounded when the lateness varies widely; most pauses end exactly when a
// few wake-ups come later than the rest; an abort ends a long pause within a slice.
#include "platform/time/pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace vantor::test {
namespace {

using platform::SpinMargin;

constexpr std::uint64_t kSpinStepNs = 100;  // each reading of the clock takes this long

// Time moves by kSpinStepNs at every reading and by the sleeps. The sleeps wake late by the
// lateness of `pattern` in turn (sleep k by pattern[k % size]), or halfway to the time asked for
// when `early` (as a signal would).
class FakeTime final : public platform::TimeSource {
 public:
  FakeTime(std::uint64_t start, std::vector<std::uint64_t> pattern, bool early = false)
      : now_(start), pattern_(std::move(pattern)), early_(early) {}

  std::uint64_t NowNs() override {
    now_ += kSpinStepNs;
    spun_ns_ += kSpinStepNs;
    if (abort_at_ && now_ - origin_ >= abort_at_) abort.store(true);
    return now_;
  }

  void SleepUntilNs(std::uint64_t deadline_ns) override {
    last_sleep_target_ = deadline_ns;
    const auto ahead = static_cast<std::int64_t>(deadline_ns - now_);
    if (early_ && ahead > 0) {
      now_ += static_cast<std::uint64_t>(ahead / 2);
    } else if (ahead > 0) {
      now_ += static_cast<std::uint64_t>(ahead) + pattern_[sleeps_ % pattern_.size()];
    }
    ++sleeps_;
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
  std::size_t sleeps_ = 0;
  std::atomic<bool> abort{false};

 private:
  std::vector<std::uint64_t> pattern_;
  bool early_;
  std::uint64_t origin_ = 0;
  std::uint64_t abort_at_ = 0;
};

struct WakeCase {
  const char* name;
  std::uint64_t start;
  std::vector<std::uint64_t> late_ns;
  bool early;
  std::uint64_t max_spin_ns;           // longest spin of any pause
  std::uint64_t settled_overshoot_ns;  // longest overshoot once the margin has learnt
};

TEST(Pacing, APauseNeverEndsEarlyAndEndsCloseOnceTheMarginHasLearnt) {
  constexpr std::uint64_t kWait = 3'000'000;
  const WakeCase cases[] = {
      // The first pauses spin at most the starting margin of 100 us.
      {"on time", 1'000'000, {0}, false, 101'000, 1'000},
      {"50 us late", 1'000'000, {50'000}, false, 101'000, 1'000},
      {"150 us late", 1'000'000, {150'000}, false, 101'000, 1'000},
      // A timer that wakes on a coarse tick, always late by the same much: the margin follows it
      // and the pause ends exactly, with hardly any spin.
      {"600 us late", 1'000'000, {600'000}, false, 101'000, 1'000},
      // Lateness that varies from 20 us to 2 ms, as on a busy machine: the margin covers at most
      // 300 us above the usual lateness, so no pause spins much longer, and the late ones end
      // late.
      {"20 us or 2 ms late", 1'000'000, {20'000, 20'000, 2'000'000}, false, 321'000, 1'700'000},
      // Beyond the largest margin: the pause ends late, but sleeps all the same.
      {"5 ms late", 1'000'000, {5'000'000}, false, 101'000, 5'000'000},
      // Every early wake-up reads the clock again: a few more readings.
      {"woken early by signals", 1'000'000, {0}, true, 105'000, 1'000},
      {"clock wraps during the pause",
       std::numeric_limits<std::uint64_t>::max() - 1'000'000,
       {50'000},
       false,
       101'000,
       1'000},
  };
  for (const WakeCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTime time(c.start, c.late_ns, c.early);
    SpinMargin margin;
    for (int pause = 0; pause < 1000; ++pause) {
      const std::uint64_t start = time.now_;
      const std::size_t sleeps_before = time.sleeps_;
      time.spun_ns_ = 0;
      ASSERT_TRUE(platform::PauseFor(time, kWait, nullptr, margin));
      const std::uint64_t took = time.now_ - start;
      ASSERT_GE(took, kWait) << "pause " << pause;
      // The pause slept, and never aimed its sleep at or past its end.
      ASSERT_GT(time.sleeps_, sleeps_before) << "pause " << pause;
      ASSERT_LT(time.last_sleep_target_ - start, kWait) << "pause " << pause;
      ASSERT_LE(time.spun_ns_, c.max_spin_ns) << "pause " << pause;
      if (pause >= 700) {
        ASSERT_LE(took - kWait, c.settled_overshoot_ns) << "pause " << pause;
      }
    }
  }
}

// Lateness mostly small with a few late wake-ups: the margin settles where about one wake-up in
// 16 is later than it, so about one pause in 16 at most ends late, not every late wake-up's pause.
TEST(Pacing, AtMostAboutOnePauseIn16EndsLateWhenSomeWakeUpsComeLater) {
  constexpr std::uint64_t kWait = 3'000'000;
  // One wake-up in 8 is 120 us late, the others 20 us.
  FakeTime time(1'000'000, {120'000, 20'000, 20'000, 20'000, 20'000, 20'000, 20'000, 20'000});
  SpinMargin margin;
  int late = 0;
  for (int pause = 0; pause < 3000; ++pause) {
    const std::uint64_t start = time.now_;
    ASSERT_TRUE(platform::PauseFor(time, kWait, nullptr, margin));
    const std::uint64_t over = time.now_ - start - kWait;
    // Settled: the first pauses learn.
    if (pause >= 1000 && over > 1'000) ++late;
  }
  // 2000 settled pauses: one in 16 is 125; a margin at the median would let one in 8 (250) end
  // late.
  EXPECT_LE(late, 140);
}

// Many jobs at once: a thrifty pause sleeps to about the smallest usual lateness, so it hardly
// spins and ends late by at most the spread of the lateness, and still never early. The exact
// pause spins the spread away instead.
TEST(Pacing, AThriftyPauseHardlySpinsAndEndsLateByAtMostTheSpread) {
  constexpr std::uint64_t kWait = 3'000'000;
  struct Result {
    std::uint64_t spun_ns = 0;   // over the settled pauses
    std::uint64_t over_ns = 0;   // over the settled pauses
    std::uint64_t worst_ns = 0;  // longest overshoot of a settled pause
  };
  auto run = [kWait](platform::Spin spin) {
    // Wake-ups 40 to 70 us late.
    FakeTime time(1'000'000, {40'000, 50'000, 60'000, 70'000});
    SpinMargin margin(spin);
    Result r;
    for (int pause = 0; pause < 2000; ++pause) {
      const std::uint64_t start = time.now_;
      time.spun_ns_ = 0;
      EXPECT_TRUE(platform::PauseFor(time, kWait, nullptr, margin));
      const std::uint64_t took = time.now_ - start;
      EXPECT_GE(took, kWait) << "pause " << pause;
      if (pause < 1000) continue;
      r.spun_ns += time.spun_ns_;
      r.over_ns += took - kWait;
      r.worst_ns = std::max(r.worst_ns, took - kWait);
    }
    return r;
  };
  const Result exact = run(platform::Spin::kExact);
  const Result thrifty = run(platform::Spin::kThrifty);
  // Exact: the sleep stops about 70 us before the end and the spin takes up the 0-30 us left, so
  // every pause ends within a few readings of the clock.
  EXPECT_GE(exact.spun_ns, 1000u * 10'000);
  EXPECT_LE(exact.worst_ns, 2'000u);
  // Thrifty: the sleep stops about 40 us before the end (the floor moves by up to 15 us), so most
  // pauses end 0-45 us late with hardly any spin.
  EXPECT_LE(thrifty.spun_ns, 1000u * 2'000);
  EXPECT_LE(thrifty.worst_ns, 46'000u);
  EXPECT_LE(thrifty.over_ns, 1000u * 30'000);
}

TEST(Pacing, AnAbortEndsALongPauseWithinOneSlice) {
  struct Case {
    platform::Spin spin;
    std::uint64_t slice_ns;
    std::size_t sleeps;  // of a calm 2 s pause: one per slice
  };
  // The thrifty slices are longer: many jobs at once wake less often.
  for (const Case& c : {Case{platform::Spin::kExact, 10'000'000, 200},
                        Case{platform::Spin::kThrifty, 100'000'000, 20}}) {
    SCOPED_TRACE(c.slice_ns);
    FakeTime time(1'000'000, {30'000});
    SpinMargin margin(c.spin);
    EXPECT_EQ(margin.SliceNs(), c.slice_ns);
    const std::uint64_t start = time.now_;
    time.AbortAfter(500'000'000);
    EXPECT_FALSE(platform::PauseFor(time, 2'000'000'000, &time.abort, margin));
    // Noticed after one slice at most, whose wake-up comes 30 us late.
    EXPECT_LE(time.now_ - start, 500'000'000 + c.slice_ns + 30'000 + 1'000);

    // Without an abort the same pause runs its full time, a sleep per slice.
    FakeTime calm(1'000'000, {30'000});
    const std::uint64_t calm_start = calm.now_;
    EXPECT_TRUE(platform::PauseFor(calm, 2'000'000'000, &calm.abort, margin));
    EXPECT_GE(calm.now_ - calm_start, 2'000'000'000u);
    EXPECT_LE(calm.sleeps_, c.sleeps + 1);
  }
}

}  // namespace
}  // namespace vantor::test
