// The controller model on its own, and cancelling a job that waits on a silent device.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/test_support.h"

namespace vantor::test {
namespace {

std::vector<std::uint8_t> Command(std::string_view body) {
  const Report r = MakeCommand(body);
  return {r.begin(), r.end()};
}

std::vector<std::uint8_t> Packet(std::uint8_t fill) {
  std::vector<std::uint8_t> r(65, fill);
  r[0] = 0;
  r[1] = DATA_MARKER;
  return r;
}

TEST(ControllerModel, ASectorIsLostWhenTheNextPacketComesTooSoon) {
  // 66 packets complete the first sector; the 67th comes 3 ms or 60 ms later.
  for (std::uint64_t gap_us : {3'000u, 60'000u}) {
    sim::ControllerModel m(sim::Identity::kUpgrade);
    m.OnWrite(Command("Begin Download"), 0);
    m.OnWrite(Command("\x01\xFF"), 0);
    std::uint64_t t = 0;
    for (int k = 0; k < 66; ++k) m.OnWrite(Packet(0x11), t += 3'000);
    m.OnWrite(Packet(0x22), t + gap_us);
    const bool lost = gap_us < 40'000;
    EXPECT_EQ(m.sectors_lost(), lost ? 1u : 0u);
    EXPECT_EQ(m.Flash()[100], lost ? 0xFF : 0x11);
    EXPECT_EQ(m.Flash()[4096 + 62], 0x22);
  }
}

TEST(ControllerModel, VersionChangesOnceTheNewFirmwareIsCompleteAndCommittedByFileIsOK) {
  sim::ControllerModel m(sim::Identity::kUpgrade);
  auto version = [&m] { return m.OnWrite(Command("Get Version"), 0).replies.at(0); };
  EXPECT_EQ(version()[4], 0x01);
  m.OnWrite(Command("Begin Download"), 0);
  m.OnWrite(Command("\x01\xFF"), 0);
  m.OnWrite(Packet(0x33), 0);
  const auto succ = m.OnWrite(Command("Complete"), 0);
  ASSERT_EQ(succ.replies.size(), 1u);
  EXPECT_EQ(succ.replies[0][1], 'S');
  EXPECT_EQ(version()[4], 0x05);
  EXPECT_FALSE(m.FileIsOKReceived());
  m.OnWrite(Command("FileIsOK"), 0);
  EXPECT_TRUE(m.FileIsOKReceived());
  // 63 bytes of 0x33 then 0xFF: one entry, the words up to 64 bytes.
  EXPECT_EQ(m.ChecksumBytes().size(), 4u);
}

using ModeSwitch = JobTest;

TEST_F(ModeSwitch, TheControllerComesBackAsTheUpgradeInterface) {
  std::vector<std::string> arrivals;
  std::mutex m;
  auto watch = bus_.WatchChanges([&](platform::hid::Change c, const std::string& path) {
    std::lock_guard lock(m);
    if (c == platform::hid::Change::kArrival) arrivals.push_back(path);
  });
  auto controller = std::make_shared<sim::SimController>(bus_, sim::Identity::kSwitch);
  controller->Plug();
  ASSERT_TRUE(device::Open(downloader_));
  EXPECT_EQ(job_.ActiveInterface(), Interface::kSwitch);
  FirmwareVersion v{};
  EXPECT_TRUE(downloader_.Download(false, v));
  downloader_.Close();
  ASSERT_TRUE(controller->successor());
  std::lock_guard lock(m);
  ASSERT_EQ(arrivals.size(), 2u);
  EXPECT_NE(arrivals[1].find("VID_1D79&PID_05C5"), std::string::npos);
}

using Cancel = JobTest;

TEST_F(Cancel, AJobWaitingOnASilentDeviceEndsAtOnceAndFails) {
  bus_.SetSilentReadLimit(0);  // the read waits, as on a real device without a time-out
  sim::Faults faults;
  faults.silent_after_writes = 1000;  // in the middle of the transfer; nothing answers Complete
  faults.when_starved = sim::Faults::Starved::kWait;
  auto controller = AttachController(faults);
  std::atomic<bool> done{false};
  bool result = true;
  std::thread worker([&] {
    FirmwareVersion v{};
    result = downloader_.Download(false, v).ok();
    done = true;
  });
  // Wait until the worker is blocked in the read for "SUCC", then cancel from this thread. A
  // worker that never gets there is cancelled all the same, so the test ends and says why.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto reads = [&] {
    return controller->Inspect([](const sim::ControllerModel& m) { return m.reads(); });
  };
  while (reads() < 3 && !done.load() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::yield();
  const bool blocked = reads() >= 3 && !done.load();
  downloader_.Cancel();
  worker.join();
  ASSERT_TRUE(blocked) << "the job never reached the read for SUCC (it "
                       << (done.load() ? "ended first" : "was still running after 60 s") << ")";
  EXPECT_TRUE(done);
  EXPECT_FALSE(result);
  // A cancelled downloader opens nothing any more.
  EXPECT_FALSE(device::Open(downloader_));
}

}  // namespace
}  // namespace vantor::test
