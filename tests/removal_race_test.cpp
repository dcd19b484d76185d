// A removal of the controller racing its job, on the virtual clock: the removal is delivered at
// a chosen moment of the job (a given pause, or just before the dialog's update after the job),
// and the dialog must end up showing what that moment calls for.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/job.h"
#include "engine/test_image.h"
#include "platform/hid/sim/sim_bus.h"
#include "platform/time/virtual_clock.h"
#include "sim/sim_controller.h"
#include "ui/arrival.h"
#include "ui/worker.h"

namespace vantor::test {
namespace {

namespace pui = platform::ui;

constexpr std::string_view kInstructions =
    "1.Turn off the controller.\r\n2.Press and hold the A key\r\n3.Connect the controller to the "
    "PC using the USB cable..\r\n";
constexpr std::string_view kSuccess =
    "Firmware update is successful,you can unplug the controller and close this application.";

// The dialog as the device layer sees it. Its "user-interface thread" is a lock: every event
// delivered and every sent call runs under it, one at a time, as on the real thread.
class FakeDialog final : public ui::JobDialog, public JobObserver {
 public:
  FakeDialog(platform::hid::sim::Bus& bus, platform::Clock& clock) : job_(Setup(bus, clock)) {
    // A device that falls silent fails the job's read after 10 s of virtual time: a job stuck
    // waiting fails its test at once instead of blocking it.
    bus.SetSilentReadLimit(10'000);
    job_.SetObserver(this);
  }
  ~FakeDialog() override { workers_.Join(); }

  void Deliver(pui::DeviceChange change, const std::string& path) {
    std::lock_guard ui(ui_);
    ui::OnDeviceChange(*this, {change, true, path});
  }

  void ShowPicture(bool) override {}
  void SetInfoText(std::string_view text) override {
    Set([&] { info_ = text; });
  }
  void ShowPercent(bool visible) override {
    Set([&] { percent_visible_ = visible; });
  }
  void SetPercentText(std::string_view) override {}
  void SetDeviceVersionText(std::string_view) override {}
  bool ReadOnlyChecked() override {
    Set([&] { ++jobs_begun_; });
    if (on_read_only_) on_read_only_();
    return false;
  }
  void ShowMessageBox(std::string_view text, std::string_view) override {
    Set([&] { boxes_.emplace_back(text); });
  }
  device::JobSession& Session() override { return job_; }
  bool& ReadOnlyChoice() override { return read_only_; }
  ui::WorkerChain& Workers() override { return workers_; }
  bool Send(std::function<void()> fn) override {
    if (before_send_) before_send_(sends_++);
    std::lock_guard ui(ui_);
    fn();
    return true;
  }

  void OnStatusText(std::string_view text) override {
    Set([&] { statuses_.emplace_back(text); });
  }
  void OnVersionText(std::string_view) override {}

  // Called on the worker before its n-th sent call (from 0) and when it reads the check box.
  std::function<void(int)> before_send_;
  std::function<void()> on_read_only_;

  struct Seen {
    std::vector<std::string> statuses;
    std::string info;
    bool percent_visible;
    std::string percent_text;
    std::vector<std::string> boxes;
    int jobs_begun;
  };
  Seen Now() {
    std::lock_guard lock(state_);
    return {statuses_, info_, percent_visible_, job_.Now().progress_text, boxes_, jobs_begun_};
  }

 private:
  template <class F>
  void Set(F f) {
    std::lock_guard lock(state_);
    f();
  }

  static device::JobSetup Setup(platform::hid::Backend& bus, platform::Clock& clock) {
    device::JobSetup setup;
    setup.bus = &bus;
    setup.clock = &clock;
    setup.image = g_TestFirmwareImage.bytes;
    return setup;
  }

  device::JobSession job_;
  bool read_only_ = false;
  std::mutex ui_;
  std::mutex state_;
  std::vector<std::string> statuses_;
  std::string info_;
  bool percent_visible_ = false;
  std::vector<std::string> boxes_;
  int jobs_begun_ = 0;
  int sends_ = 0;  // the worker's only
  ui::WorkerChain workers_;
};

struct Race {
  const char* name;
  // The removal comes at this pause of the job (1: the first pause of the opening, 2: the 2000 ms
  // before the first report, 100: in the transfer, 2257: before the first ReadBack), or, when
  // 0, just before the worker's sent call number `send` (0: showing the percentage, 1: the
  // success texts), or, when -1, as the worker reads the check box.
  int pause;
  int send;
  std::vector<std::string> statuses;
  std::string_view info;
  bool percent_visible;
  const char* percent_text;
  std::vector<std::string> boxes;
};

class RemovalRace : public ::testing::TestWithParam<Race> {};

std::string RaceName(const ::testing::TestParamInfo<Race>& p) {
  return p.param.name;
}

TEST_P(RemovalRace, TheDialogShowsWhatTheMomentCallsFor) {
  const Race& r = GetParam();
  platform::VirtualClock clock;
  platform::hid::sim::Bus bus;
  auto pad = std::make_shared<sim::SimController>(bus, sim::Identity::kUpgrade);
  FakeDialog dlg(bus, clock);
  const std::string path = pad->Plug();
  int delays = 0;  // the worker's only
  auto remove = [&] {
    pad->Unplug();
    dlg.Deliver(pui::DeviceChange::kRemoval, path);
  };
  clock.OnPause([&](const platform::VirtualClock::Pause& p) {
    if (p.kind == platform::VirtualClock::Kind::kDelay && ++delays == r.pause) remove();
  });
  if (r.pause == 0) {
    dlg.before_send_ = [&](int n) {
      if (n == r.send) remove();
    };
  }
  if (r.pause == -1) dlg.on_read_only_ = remove;

  dlg.Deliver(pui::DeviceChange::kArrival, path);
  dlg.Workers().Join();

  const FakeDialog::Seen seen = dlg.Now();
  EXPECT_EQ(seen.statuses, r.statuses);
  EXPECT_EQ(seen.info, r.info);
  EXPECT_EQ(seen.percent_visible, r.percent_visible);
  EXPECT_EQ(seen.percent_text, r.percent_text);
  EXPECT_EQ(seen.boxes, r.boxes);
  EXPECT_EQ(seen.jobs_begun, 1);
  EXPECT_FALSE(dlg.Workers().bJobActive.load());
  EXPECT_FALSE(dlg.Session().IsOpen());
}

INSTANTIATE_TEST_SUITE_P(EachPhase, RemovalRace,
                         ::testing::Values(Race{"before_the_percentage_is_shown",
                                                -1,
                                                0,
                                                {"Connected", "Disconnected"},
                                                kInstructions,
                                                false,
                                                "0%",
                                                {"Can't open device"}},
                                           Race{"as_the_percentage_is_shown",
                                                0,
                                                0,
                                                {"Connected", "Disconnected"},
                                                kInstructions,
                                                false,
                                                "0%",
                                                {"Can't open device"}},
                                           Race{"while_opening",
                                                1,
                                                0,
                                                {"Connected", "Disconnected"},
                                                kInstructions,
                                                false,
                                                "0%",
                                                {"Can't open device"}},
                                           Race{"before_the_first_report",
                                                2,
                                                0,
                                                {"Connected", "Disconnected", "FAIL"},
                                                kInstructions,
                                                false,
                                                "0%",
                                                {}},
                                           Race{"in_the_transfer",
                                                100,
                                                0,
                                                {"Connected", "Disconnected", "FAIL"},
                                                kInstructions,
                                                false,
                                                "0%",
                                                {}},
                                           Race{"in_the_verification",
                                                2257,
                                                0,
                                                {"Connected", "Checking", "Disconnected", "FAIL"},
                                                kInstructions,
                                                false,
                                                "0%",
                                                {}},
                                           Race{"between_the_end_and_the_dialog_update",
                                                0,
                                                1,
                                                {"Connected", "Checking", "PASS", "Disconnected"},
                                                kInstructions,
                                                false,
                                                "0%",
                                                {}}),
                         RaceName);

// Without a removal the same dialog shows the success texts: the races above differ from this
// only by the removal.
TEST(RemovalRaceBaseline, WithoutARemovalTheSuccessTextsAreShown) {
  platform::VirtualClock clock;
  platform::hid::sim::Bus bus;
  auto pad = std::make_shared<sim::SimController>(bus, sim::Identity::kUpgrade);
  FakeDialog dlg(bus, clock);
  const std::string path = pad->Plug();
  dlg.Deliver(pui::DeviceChange::kArrival, path);
  dlg.Workers().Join();
  const FakeDialog::Seen seen = dlg.Now();
  EXPECT_EQ(seen.statuses, (std::vector<std::string>{"Connected", "Checking", "PASS"}));
  EXPECT_EQ(seen.info, kSuccess);
  EXPECT_TRUE(seen.percent_visible);
  EXPECT_EQ(seen.percent_text, "Successful");
  EXPECT_TRUE(dlg.Workers().bJobActive.load());  // the end of a job does not re-arm
}

// A worker that waits for the one before it does nothing once its attachment has gone; a second
// arrival during a job starts no second job.
TEST(RemovalRaceChain, AWaitingWorkerWhoseAttachmentWentDoesNothing) {
  platform::VirtualClock clock;
  platform::hid::sim::Bus bus;
  auto first = std::make_shared<sim::SimController>(bus, sim::Identity::kUpgrade);
  FakeDialog dlg(bus, clock);
  const std::string path = first->Plug();

  // The first job stops at its 2000 ms pause until the test lets it go on.
  std::mutex m;
  std::condition_variable cv;
  bool at_pause = false, go = false;
  clock.OnPause([&](const platform::VirtualClock::Pause& p) {
    if (p.kind != platform::VirtualClock::Kind::kDelay || p.ms != 2000) return;
    std::unique_lock lock(m);
    at_pause = true;
    cv.notify_all();
    cv.wait(lock, [&] { return go; });
  });
  dlg.Deliver(pui::DeviceChange::kArrival, path);
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return at_pause; }))
        << "the first job never reached its first pause";
  }
  dlg.Deliver(pui::DeviceChange::kArrival, path);  // another interface of the same attachment
  EXPECT_EQ(dlg.Workers().Started(), 1);

  first->Unplug();
  dlg.Deliver(pui::DeviceChange::kRemoval, path);
  auto second = std::make_shared<sim::SimController>(bus, sim::Identity::kUpgrade);
  const std::string again = second->Plug();
  dlg.Deliver(pui::DeviceChange::kArrival, again);  // starts a worker that waits for the first
  EXPECT_EQ(dlg.Workers().Started(), 2);
  second->Unplug();
  dlg.Deliver(pui::DeviceChange::kRemoval, again);  // ... whose attachment goes before it begins
  {
    std::lock_guard lock(m);
    go = true;
  }
  cv.notify_all();
  dlg.Workers().Join();

  EXPECT_EQ(dlg.Now().jobs_begun, 1);
  EXPECT_EQ(dlg.Workers().Finished(), 2);
  EXPECT_EQ(dlg.Workers().MostAtOnce(), 1);
}

}  // namespace
}  // namespace vantor::test
