// The station with real jobs against eight simulated controllers on the in-process bus, on the
// virtual clock: the jobs run side by side, a corrupt flash and a removal fail only their own
// controller, a mode-switch controller goes on on its port in the same log line, and a controller
// is upgraded once per attachment.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/hid/sim/sim_bus.h"
#include "platform/time/virtual_clock.h"
#include "sim/sim_controller.h"
#include "station/station.h"

namespace vantor::station {
namespace {

std::vector<std::string> LinesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The log line of a port; empty when there is none.
std::string LineOf(const std::vector<std::string>& lines, const std::string& port) {
  for (const std::string& line : lines)
    if (line.find("\"port\":\"" + port + "\"") != std::string::npos) return line;
  return {};
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A job that says when it starts and ends running.
class Counted final : public PortJob {
 public:
  Counted(std::unique_ptr<PortJob> job, std::function<void(int change)> count)
      : job_(std::move(job)), count_(std::move(count)) {}
  device::JobOutcome Run() override {
    count_(+1);
    device::JobOutcome o = job_->Run();
    count_(-1);
    return o;
  }
  void Cancel() override { job_->Cancel(); }
  JobView Now() const override { return job_->Now(); }

 private:
  std::unique_ptr<PortJob> job_;
  std::function<void(int)> count_;
};

TEST(StationWithSimulatedControllers, EightAtOnceEachEndsOnItsOwn) {
  platform::hid::sim::Bus bus;
  // A folder of this run's own, so that runs side by side cannot collide.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("station_sim_test_" + std::to_string(std::random_device()()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "rec");
  const std::string log = (dir / "log.jsonl").string();

  // sim-3 stores a wrong flash byte; sim-5 is unplugged at its 400th write (mid-transfer);
  // sim-6 arrives in its mode-switch identity.
  std::vector<std::shared_ptr<sim::SimController>> c;
  for (int i = 1; i <= 8; ++i) {
    sim::Faults faults;
    if (i == 3) {
      faults.corrupt_flash_at = 5000;
      // Asked again for a payload that differs, it sends its last report again.
      faults.when_starved = sim::Faults::Starved::kRepeatLast;
    }
    if (i == 5) faults.unplug_at_write = 400;
    c.push_back(std::make_shared<sim::SimController>(
        bus, i == 6 ? sim::Identity::kSwitch : sim::Identity::kUpgrade, faults));
  }

  // Which ports got a job, and how many ran at once. Each job has a virtual clock of its own;
  // at its first pause a job waits (up to 10 s) until all eight first jobs run, so that they
  // are sure to overlap however the threads are scheduled.
  std::mutex mutex;
  std::condition_variable all_started;
  std::map<std::string, int> jobs_per_port;
  std::vector<std::unique_ptr<platform::VirtualClock>> clocks;
  int started = 0;
  int running = 0;
  int most_at_once = 0;
  auto factory = [&](device::JobSetup setup) {
    std::lock_guard lock(mutex);
    ++jobs_per_port[setup.port];
    auto& clock = *clocks.emplace_back(std::make_unique<platform::VirtualClock>());
    setup.clock = &clock;
    clock.OnPause([&, first = true](const platform::VirtualClock::Pause&) mutable {
      if (!first) return;
      first = false;
      std::unique_lock wait(mutex);
      all_started.wait_for(wait, std::chrono::seconds(10), [&] { return started >= 8; });
    });
    return std::make_unique<Counted>(MakeEngineJob(std::move(setup)), [&](int change) {
      std::lock_guard count(mutex);
      if (change > 0) ++started;
      running += change;
      most_at_once = std::max(most_at_once, running);
      all_started.notify_all();
    });
  };

  Settings settings;
  settings.count = 9;  // the eight, and sim-1 once more after it was plugged in again
  settings.log = log;
  settings.record_dir = (dir / "rec").string();
  Station station(bus, settings, factory);
  auto ended = [&] {
    int n = 0;
    for (const PortView& v : station.Snapshot()) n += v.end ? 1 : 0;
    return n;
  };
  std::thread driver;
  const RunEnd end = station.Run([&] {
    for (auto& controller : c) controller->Plug();
    driver = std::thread([&] {
      // Once the eight ended: a second interface of sim-1's device arrives (the same port), which
      // starts nothing; then sim-1 is unplugged and plugged in again, which upgrades it again.
      while (ended() < 8) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      platform::hid::sim::InterfaceInfo second;
      second.attributes = {0x1D79, 0x05C5, 0};
      second.caps = {1, 0x0C, 65, 65, 0};
      second.port = c[0]->Port();
      const std::string second_path = bus.Attach(second, c[0]);
      bus.Detach(second_path);
      c[0]->Unplug();
      c[0]->Plug();
    });
  });
  driver.join();

  EXPECT_EQ(end.passed, 7);
  EXPECT_EQ(end.failed, 2);
  // sim-6's first job only sends the switch and may end before the others reach their first
  // pause; the other seven were running together.
  EXPECT_GE(most_at_once, 7);
  const auto lines = LinesOf(log);
  ASSERT_EQ(lines.size(), 9u);
  for (const char* port : {"sim-2", "sim-4", "sim-7", "sim-8"})
    EXPECT_TRUE(Has(LineOf(lines, port), "\"result\":\"PASS\"")) << LineOf(lines, port);
  // Each failure says why in a word: the corrupt flash's readback differs; the pulled one was
  // removed.
  EXPECT_TRUE(Has(LineOf(lines, "sim-3"), "\"result\":\"FAIL\",\"reason_word\":\"checksum\""))
      << LineOf(lines, "sim-3");
  EXPECT_TRUE(Has(LineOf(lines, "sim-5"), "\"result\":\"FAIL\",\"reason_word\":\"removed\""))
      << LineOf(lines, "sim-5");
  const std::string six = LineOf(lines, "sim-6");
  EXPECT_TRUE(Has(six, "VID_1D79&PID_05C5")) << six;
  EXPECT_TRUE(Has(six, "\"arrived_as\":\"mode switch\",\"switched\":true")) << six;
  EXPECT_TRUE(Has(six, "\"result\":\"PASS\"")) << six;
  // The controllers that passed hold the image and took it once.
  for (int i : {2, 4, 7, 8})
    EXPECT_TRUE(c[static_cast<std::size_t>(i - 1)]->Inspect([](const sim::ControllerModel& m) {
      return m.FileIsOKReceived();
    })) << "sim-"
        << i;
  EXPECT_TRUE(c[5]->successor() && c[5]->successor()->Inspect([](const sim::ControllerModel& m) {
    return m.FileIsOKReceived();
  }));
  EXPECT_FALSE(c[2]->Inspect([](const sim::ControllerModel& m) { return m.FileIsOKReceived(); }));

  // One job per attachment: sim-1 twice (plugged in twice), sim-6 twice (the switch, then the
  // upgrade on the same port), every other once, the second interface of sim-1 never.
  const std::map<std::string, int> expected = {{"sim-1", 2}, {"sim-2", 1}, {"sim-3", 1},
                                               {"sim-4", 1}, {"sim-5", 1}, {"sim-6", 2},
                                               {"sim-7", 1}, {"sim-8", 1}};
  EXPECT_EQ(jobs_per_port, expected);
  // One recording per job.
  std::size_t recordings = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir / "rec"))
    ++recordings;
  EXPECT_EQ(recordings, 10u);

  for (auto& controller : c) {
    if (auto next = controller->successor()) next->Unplug();
    controller->Unplug();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vantor::station

namespace vantor::station {
namespace {

// A job that notes when the station cancelled it.
class NotingCancel final : public PortJob {
 public:
  NotingCancel(std::unique_ptr<PortJob> job, std::atomic<bool>& cancelled)
      : job_(std::move(job)), cancelled_(cancelled) {}
  device::JobOutcome Run() override { return job_->Run(); }
  void Cancel() override {
    job_->Cancel();
    cancelled_ = true;
  }
  JobView Now() const override { return job_->Now(); }

 private:
  std::unique_ptr<PortJob> job_;
  std::atomic<bool>& cancelled_;
};

// Jobs on virtual clocks of their own, counted per port.
struct VirtualJobs {
  std::mutex mutex;
  std::map<std::string, int> per_port;
  std::vector<std::unique_ptr<platform::VirtualClock>> clocks;
  std::function<void(platform::VirtualClock&)> on_clock;  // called for each new job's clock
  std::atomic<bool> cancelled{false};                     // the station cancelled a job

  JobFactory Factory() {
    return [this](device::JobSetup setup) {
      std::lock_guard lock(mutex);
      ++per_port[setup.port];
      auto& clock = *clocks.emplace_back(std::make_unique<platform::VirtualClock>());
      if (on_clock) on_clock(clock);
      setup.clock = &clock;
      return std::make_unique<NotingCancel>(MakeEngineJob(std::move(setup)), cancelled);
    };
  }
};

bool HoldsTheImage(const sim::SimController& c) {
  return c.Inspect([](const sim::ControllerModel& m) { return m.FileIsOKReceived(); });
}

// Controllers attached before the station starts are taken, each once.
TEST(StationWithSimulatedControllers, TakesTheControllersAttachedAlready) {
  platform::hid::sim::Bus bus;
  std::vector<std::shared_ptr<sim::SimController>> c;
  for (int i = 0; i < 3; ++i) {
    c.push_back(std::make_shared<sim::SimController>(bus, sim::Identity::kUpgrade));
    c.back()->Plug();
  }
  VirtualJobs jobs;
  Settings settings;
  settings.count = 3;
  Station station(bus, settings, jobs.Factory());
  const RunEnd end = station.Run();
  EXPECT_EQ(end.passed, 3);
  EXPECT_EQ(end.arrived, 3);
  EXPECT_EQ(jobs.per_port, (std::map<std::string, int>{{"sim-1", 1}, {"sim-2", 1}, {"sim-3", 1}}));
  for (const auto& controller : c) EXPECT_TRUE(HoldsTheImage(*controller));
}

// A station that goes away in the middle of a transfer (killed: it says nothing more to the
// controller) leaves the controller in its upgrade mode; the next station on the same bus takes
// it as attached and upgrades it.
TEST(StationWithSimulatedControllers, TheNextStationUpgradesWhatAKilledOneLeftHalfDone) {
  platform::hid::sim::Bus bus;
  auto controller = std::make_shared<sim::SimController>(bus, sim::Identity::kUpgrade);
  controller->Plug();
  {
    VirtualJobs jobs;
    std::atomic<Station*> first{nullptr};
    auto pauses = std::make_shared<std::atomic<int>>(0);
    jobs.on_clock = [&, pauses](platform::VirtualClock& clock) {
      clock.OnPause([&, pauses](const platform::VirtualClock::Pause&) {
        if (++*pauses != 1000) return;  // in the middle of the transfer
        // The job stands still until the station has cancelled it, as a killed one would.
        first.load()->CancelAll();
        for (int i = 0; i < 10'000 && !jobs.cancelled; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      });
    };
    Station station(bus, Settings{}, jobs.Factory());
    first = &station;
    const RunEnd end = station.Run();
    EXPECT_TRUE(end.cancelled);
    EXPECT_FALSE(HoldsTheImage(*controller));
  }
  ASSERT_TRUE(controller->Plugged());
  VirtualJobs jobs;
  Settings settings;
  settings.count = 1;
  Station next(bus, settings, jobs.Factory());
  const RunEnd end = next.Run();
  EXPECT_EQ(end.passed, 1);
  EXPECT_TRUE(HoldsTheImage(*controller));
}

}  // namespace
}  // namespace vantor::station
