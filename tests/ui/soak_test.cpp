// Plugging and unplugging the simulated controller a thousand times with jobs cut at random
// points, and closing the dialog at random points of a job.
#include <random>

#include "tests/ui/ui_fixture.h"

namespace vantor::test {
namespace {

using namespace ui;

// Writes of a whole upgrade job on the test image, roughly: enough for the random cut points to
// cover every phase, with some cycles running to the end.
constexpr int kWritesPerJob = 2262;

std::uint32_t RandomStart(const char* what) {
  const std::uint32_t value = std::random_device{}();
  std::printf("%s: random generator start value %u\n", what, value);
  return value;
}

TEST_F(DialogTest, PlugUnplugSoak) {
  // A fixed start value keeps failures reproducible; it is logged for reference.
  constexpr std::uint32_t kStart = 20261215;
  std::printf("plug/unplug soak: random generator start value %u\n", kStart);
  std::mt19937 rng(kStart);
  Open();
  std::uniform_int_distribution<int> cut(0, kWritesPerJob + 200);
  std::bernoulli_distribution overlap(0.3);
  const std::string instructions =
      "1.Turn off the controller.\r\n2.Press and hold the A key\r\n"
      "3.Connect the controller to the PC using the USB cable..\r\n";

  int boxes = 0;
  for (int cycle = 0; cycle < 1000; ++cycle) {
    SCOPED_TRACE(cycle);
    sim::Faults faults;
    const int at = cut(rng);
    if (at < kWritesPerJob) faults.unplug_at_write = at;  // the cable goes at this write
    auto pad = Controller(sim::Identity::kUpgrade, faults);
    pad->Plug();
    const bool quiet = !overlap(rng);
    SCOPED_TRACE(testing::Message() << "cut at write " << at << (quiet ? "" : ", overlapping"));
    if (quiet || at >= kWritesPerJob) {
      // Let the job run to its end (or to the cut).
      ASSERT_TRUE(Eventually([&] {
        if (win_.OpenMessageBoxes() > 0) {
          win_.AnswerMessageBox();
          ++boxes;
        }
        return dlg_->Workers().Finished() == dlg_->Workers().Started();
      }));
    }
    pad->Unplug();  // nothing happens when the cable already went
    Settle();
    if (quiet) {
      ASSERT_TRUE(Eventually([&] {
        if (win_.OpenMessageBoxes() > 0) {
          win_.AnswerMessageBox();
          ++boxes;
        }
        return dlg_->Workers().Finished() == dlg_->Workers().Started();
      }));
      Settle();
      // The start screen is back.
      ASSERT_EQ(Text(IDC_INFO), instructions);
      ASSERT_EQ(State(IDC_PICTURE).image, Picture(IDB_DISCONNECTED));
      ASSERT_FALSE(State(IDC_PERCENT).visible)
          << Text(IDC_STATUS) << " " << Text(IDC_PERCENT) << " boxes " << boxes << " started "
          << dlg_->Workers().Started();
      // The status word is the removal's, or FAIL from a job that noticed the cable go later.
      ASSERT_TRUE(Text(IDC_STATUS) == "Disconnected" || Text(IDC_STATUS) == "FAIL");
      ASSERT_FALSE(dlg_->Workers().bJobActive.load());
      ASSERT_FALSE(dlg_->Session().IsOpen());
    }
    ASSERT_LE(dlg_->Workers().MostAtOnce(), 1);
  }
  EXPECT_EQ(dlg_->Workers().MostAtOnce(), 1);
  std::printf("plug/unplug soak: %d jobs, %d open-failure boxes\n", dlg_->Workers().Started(),
              boxes);
}

// Closing at a random moment of a job: the dialog ends, the worker is cancelled and joined, and
// nothing deadlocks or races (run under the thread sanitizer).
TEST(CloseDuringJob, AtRandomPoints) {
  const std::uint32_t start = RandomStart("close during job");
  std::mt19937 rng(start);
  std::uniform_int_distribution<int> when(0, kWritesPerJob);
  platform::VirtualClock clock;
  platform::ScopedClock scoped(clock);
  for (int round = 0; round < 40; ++round) {
    const int at = round < 4 ? -1 : when(rng);  // the first rounds close while a box is open
    SCOPED_TRACE(at);
    platform::hid::sim::Bus bus;
    pui::headless::HeadlessBackend win;
    auto dlg = std::make_unique<ui::CVANTORDlg>(win, bus, g_TestFirmwareImage.bytes);
    win.Start([&] { dlg->DoModal(); });
    std::shared_ptr<sim::SimController> pad;
    if (at < 0) {
      // No device behind the announcement: the worker waits in its message box.
      win.DeliverDeviceChange({pui::DeviceChange::kArrival, true, kUpgradePath});
      win.WaitForMessageBox();
    } else {
      pad = std::make_shared<sim::SimController>(bus, sim::Identity::kUpgrade);
      pad->Plug();
      ASSERT_TRUE(Eventually([&] {
        return pad->Inspect([](const sim::ControllerModel& m) { return m.writes(); }) >= at ||
               dlg->Workers().Finished() == 1;
      }));
    }
    win.PressEscape();
    win.Join();  // returns only once the worker has ended
    EXPECT_EQ(dlg->Workers().Running(), 0);
    EXPECT_EQ(dlg->Workers().Finished(), dlg->Workers().Started());
    EXPECT_FALSE(dlg->Session().IsOpen());
    dlg.reset();
    if (pad) pad->Unplug();
  }
}

}  // namespace
}  // namespace vantor::test
