// Two jobs at once, each on its own thread, simulated controller, virtual clock and diagnostics:
// what one job shows, writes to its diagnostics and waits on never reaches the other.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>

#include "device/discovery.h"
#include "device/job_runner.h"
#include "engine/job.h"
#include "engine/test_image.h"
#include "platform/hid/sim/sim_bus.h"
#include "platform/time/debug_output.h"
#include "platform/time/virtual_clock.h"
#include "sim/sim_controller.h"

namespace vantor::test {
namespace {

// Every status and version text a job showed, in order, as its observer heard them.
class TextLog final : public JobObserver {
 public:
  void OnStatusText(std::string_view text) override { Add("status " + std::string(text)); }
  void OnVersionText(std::string_view text) override { Add("version " + std::string(text)); }
  std::vector<std::string> Texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }

 private:
  void Add(std::string text) {
    std::lock_guard lock(mutex_);
    texts_.push_back(std::move(text));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

// Collects what a sink is given.
class Lines {
 public:
  platform::DebugSink Sink() {
    return [this](std::string_view text) {
      std::lock_guard lock(mutex_);
      text_ += text;
    };
  }
  std::string Text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// One controller on a bus of its own, and a job session on its own clock and diagnostics.
struct Station {
  explicit Station(sim::Faults faults)
      : controller(std::make_shared<sim::SimController>(bus, sim::Identity::kUpgrade, faults)),
        job(Setup(*this)) {
    // A device that falls silent fails the job's read after 10 s of virtual time: a job stuck
    // waiting fails the test at once instead of blocking it.
    bus.SetSilentReadLimit(10'000);
    job.SetObserver(&texts);
    controller->Plug();
  }
  static device::JobSetup Setup(Station& s) {
    device::JobSetup setup;
    setup.bus = &s.bus;
    setup.clock = &s.clock;
    setup.debug = s.lines.Sink();
    setup.image = g_TestFirmwareImage.bytes;
    return setup;
  }

  platform::VirtualClock clock;
  platform::hid::sim::Bus bus;
  std::shared_ptr<sim::SimController> controller;
  TextLog texts;
  Lines lines;
  device::JobSession job;
};

// Holds each of two threads at its first 2000 ms pause until the other has reached its own, so
// that the two transfers certainly run at the same time.
class Rendezvous {
 public:
  void Arrive() {
    std::unique_lock lock(mutex_);
    if (++arrived_ == 2) cv_.notify_all();
    cv_.wait(lock, [&] { return arrived_ == 2; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int arrived_ = 0;
};

std::uint64_t Sum(const std::vector<std::uint32_t>& v) {
  return std::accumulate(v.begin(), v.end(), std::uint64_t{0});
}

TEST(TwoJobs, StateDiagnosticsAndClocksStayWithTheirJob) {
  Lines process_wide;
  platform::SetDebugSink(process_wide.Sink());

  Station good({});
  sim::Faults corrupt;
  corrupt.corrupt_flash_at = 5000;
  corrupt.when_starved = sim::Faults::Starved::kRepeatLast;
  Station bad(corrupt);

  Rendezvous both_started;
  for (Station* s : {&good, &bad}) {
    s->clock.OnPause([&both_started](const platform::VirtualClock::Pause& p) {
      if (p.ms == 2000) both_started.Arrive();
    });
  }

  // A poller reading both jobs while they run, as a station's display would.
  std::atomic<bool> running{true};
  std::int32_t most_good = 0, most_bad = 0;
  std::thread poller([&] {
    while (running.load()) {
      most_good = std::max(most_good, good.job.Now().progress);
      most_bad = std::max(most_bad, bad.job.Now().progress);
      (void)good.job.Now().progress_text;
      (void)bad.job.Now().status_text;
      std::this_thread::yield();
    }
  });
  device::JobOutcome good_outcome, bad_outcome;
  std::thread a([&] { good_outcome = good.job.Run(); });
  std::thread b([&] { bad_outcome = bad.job.Run(); });
  a.join();
  b.join();
  running = false;
  poller.join();
  platform::SetDebugSink({});

  // State.
  EXPECT_EQ(good_outcome.result, device::Result::kPass);
  EXPECT_EQ(bad_outcome.result, device::Result::kFail);
  // Each outcome is its own job's: the failure's reason is the failing job's alone.
  EXPECT_EQ(good_outcome.error.reason, Reason::kNone);
  EXPECT_EQ(bad_outcome.error.reason, Reason::kChecksum) << bad_outcome.error.text;
  EXPECT_EQ(good_outcome.version_after, "0807.0605");
  EXPECT_EQ(bad_outcome.version_after, std::nullopt);
  EXPECT_EQ(good.job.Now().status, STATUS_OK);
  EXPECT_EQ(bad.job.Now().status, STATUS_ERROR);
  EXPECT_EQ(good.job.Now().progress, 100);
  EXPECT_EQ(bad.job.Now().progress, 99);
  EXPECT_EQ(good.job.Now().progress_text, "100%");
  EXPECT_EQ(good.texts.Texts(), (std::vector<std::string>{"version 0403.0201", "status Checking",
                                                          "version 0807.0605", "status PASS"}));
  EXPECT_EQ(bad.texts.Texts(),
            (std::vector<std::string>{"version 0403.0201", "status Checking", "status FAIL"}));
  EXPECT_LE(most_good, 100);
  EXPECT_LE(most_bad, 99);

  // Diagnostics: the failure's lines are the failing job's alone; nothing went process-wide.
  EXPECT_EQ(good.lines.Text(), "");
  EXPECT_NE(bad.lines.Text().find("checksum readback differs"), std::string::npos)
      << bad.lines.Text();
  EXPECT_EQ(process_wide.Text(), "");

  // Clocks: each recorded its own job's pauses and no other's. A passing job: 5 ms before the
  // open, 2000 ms, the transfer's 8700 ms and 5 x 3 ms.
  EXPECT_EQ(Sum(good.clock.Delays()), 10720u);
  EXPECT_EQ(good.clock.Delays().size(), 2261u);
  // The failing job stops after the readback: no pause before the second query or FileIsOK,
  // and no ReadBack after the first one that differs.
  EXPECT_EQ(bad.clock.Delays().size(), 2257u);
  EXPECT_EQ(Sum(bad.clock.Delays()), 10708u);
  // The thread that made the jobs never had a clock of theirs.
  EXPECT_EQ(&platform::CurrentClock(), &platform::SystemClock());
}

}  // namespace
}  // namespace vantor::test
