// Randomised faults across every phase of a job. Whatever goes wrong, the tool's verdict must be
// the device's truth: PASS exactly when the flash holds the image and FileIsOK arrived.
//
// VANTOR_CAMPAIGN_JOBS sets the number of jobs (10,000 by default); VANTOR_CAMPAIGN_FIRST the
// number of the first job, so a failing job can be run alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "platform/time/debug_output.h"
#include "tests/test_support.h"

namespace vantor::test {
namespace {

std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

constexpr int kJobWrites = 2263;

sim::Faults RandomFaults(std::mt19937_64& rng, std::string& description) {
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); };
  sim::Faults f;
  // A device that gives up for ever only hangs the job (there is no time-out by design); here the
  // user pulls the cable instead, or the device repeats its last report.
  f.when_starved = pick(2) ? sim::Faults::Starved::kUnplug : sim::Faults::Starved::kRepeatLast;
  const int count = pick(3);  // 0, 1 or 2 faults
  for (int i = 0; i < count; ++i) {
    switch (pick(8)) {
      case 0: {
        static constexpr sim::Command kReplying[] = {
            sim::Command::kGetVersion, sim::Command::kBeginDownload, sim::Command::kComplete,
            sim::Command::kReadBack};
        f.reply_fault_on = kReplying[pick(4)];
        f.reply_fault = static_cast<sim::ReplyFault>(1 + pick(4));
        f.late_by = pick(6);
        description += " reply_fault(" + std::to_string(static_cast<int>(f.reply_fault_on)) + "," +
                       std::to_string(static_cast<int>(f.reply_fault)) + "," +
                       std::to_string(f.late_by) + ")";
        break;
      }
      case 1:
        f.corrupt_flash_at = pick(142100);
        description += " corrupt_flash_at=" + std::to_string(f.corrupt_flash_at);
        break;
      case 2:
        f.fail_write_at = pick(kJobWrites);
        description += " fail_write_at=" + std::to_string(f.fail_write_at);
        break;
      case 3:
        f.fail_read_at = pick(8);
        description += " fail_read_at=" + std::to_string(f.fail_read_at);
        break;
      case 4:
        f.silent_after_writes = pick(kJobWrites);
        description += " silent_after_writes=" + std::to_string(f.silent_after_writes);
        break;
      case 5:
        f.unplug_at_write = pick(kJobWrites);
        description += " unplug_at_write=" + std::to_string(f.unplug_at_write);
        break;
      case 6:
        f.sector_program_us = static_cast<std::uint32_t>(50'000 + pick(30'000));
        description += " sector_program_us=" + std::to_string(f.sector_program_us);
        break;
      default:
        break;  // no fault this round
    }
  }
  return f;
}

TEST(FaultCampaign, VerdictIsAlwaysTheDevicesTruth) {
  const std::uint64_t jobs = EnvNumber("VANTOR_CAMPAIGN_JOBS", 10'000);
  const std::uint64_t first = EnvNumber("VANTOR_CAMPAIGN_FIRST", 0);
  platform::SetDebugSink([](std::string_view) {});
  const ImageView image = g_TestFirmwareImage.bytes;
  std::uint64_t passes = 0, fails = 0, false_pass = 0, false_fail = 0;
  for (std::uint64_t job = first; job < first + jobs; ++job) {
    std::mt19937_64 rng(job);
    std::string description;
    const sim::Faults faults = RandomFaults(rng, description);

    platform::VirtualClock clock;
    platform::ScopedClock scoped(clock);
    platform::hid::sim::Bus bus;
    auto controller = std::make_shared<sim::SimController>(bus, sim::Identity::kUpgrade, faults);
    controller->Plug();
    CDownloader downloader(bus, image);
    FirmwareVersion v{};
    const bool opened = vantor::Open(downloader).ok();
    const bool verdict = opened && downloader.Download(false, v).ok();
    const bool truth = controller->Inspect([&](const sim::ControllerModel& m) {
      return std::equal(image.begin(), image.end(), m.Flash().begin()) && m.FileIsOKReceived();
    });
    (verdict ? passes : fails)++;
    if (verdict && !truth) ++false_pass;
    if (!verdict && truth) ++false_fail;
    ASSERT_EQ(verdict, truth) << "job " << job << ":" << description;
  }
  platform::SetDebugSink(nullptr);
  std::printf(
      "fault campaign: %llu jobs from %llu: %llu PASS, %llu FAIL, %llu false PASS, "
      "%llu false FAIL\n",
      static_cast<unsigned long long>(jobs), static_cast<unsigned long long>(first),
      static_cast<unsigned long long>(passes), static_cast<unsigned long long>(fails),
      static_cast<unsigned long long>(false_pass), static_cast<unsigned long long>(false_fail));
  EXPECT_GT(passes, 0u);
  EXPECT_GT(fails, 0u);
}

}  // namespace
}  // namespace vantor::test
