// Randomised faults across every phase of a job. Whatever goes wrong, the tool's verdict must be
// the device's truth: PASS exactly when the flash holds the image and FileIsOK arrived.
//
// VANTOR_CAMPAIGN_JOBS sets the number of jobs (10,000 by default); VANTOR_CAMPAIGN_FIRST the
// number of the first job, so a failing job can be run alone.
//
// Side by side: runs of eight simulated controllers at once in one station, each with faults of
// its own (tests/campaign.h). Each verdict must be its own controller's truth, and the same as
// the controller's verdict when it runs alone with the same faults. VANTOR_SIDE_BY_SIDE_RUNS sets
// the number of runs (1,000 by default), VANTOR_SIDE_BY_SIDE_FIRST the first run's number.
#include "tests/campaign.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/time/debug_output.h"
#include "tests/test_support.h"

namespace vantor::test {
namespace {

std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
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
    const sim::Faults faults = campaign::RandomFaults(rng, description);

    platform::VirtualClock clock;
    platform::ScopedClock scoped(clock);
    platform::hid::sim::Bus bus;
    auto controller = std::make_shared<sim::SimController>(bus, sim::Identity::kUpgrade, faults);
    controller->Plug();
    CDownloader downloader(bus, image);
    FirmwareVersion v{};
    const bool opened = device::Open(downloader).ok();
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

TEST(FaultCampaign, SideBySideEachVerdictIsItsOwnControllersTruth) {
  const std::uint64_t runs = EnvNumber("VANTOR_SIDE_BY_SIDE_RUNS", 1'000);
  const std::uint64_t first = EnvNumber("VANTOR_SIDE_BY_SIDE_FIRST", 0);
  // A run takes milliseconds; one that hangs is cancelled after this long and fails the test.
  const std::chrono::milliseconds watchdog(60'000);
  campaign::Tally tally;
  for (std::uint64_t run = first; run < first + runs; ++run) {
    const std::vector<std::string> problems = campaign::CheckRun(run, 8, tally, watchdog);
    std::ostringstream text;
    for (const std::string& p : problems) text << "\n  " << p;
    ASSERT_TRUE(problems.empty()) << "run " << run << " (alone: VANTOR_SIDE_BY_SIDE_FIRST=" << run
                                  << " VANTOR_SIDE_BY_SIDE_RUNS=1):" << text.str();
  }
  std::printf(
      "side by side: %llu runs from %llu, %llu controllers (%llu through the switch), "
      "%llu alone again: %llu PASS, %llu FAIL, %llu false PASS, %llu false FAIL, "
      "%llu other than alone\n",
      static_cast<unsigned long long>(tally.runs), static_cast<unsigned long long>(first),
      static_cast<unsigned long long>(tally.controllers),
      static_cast<unsigned long long>(tally.switched), static_cast<unsigned long long>(tally.alone),
      static_cast<unsigned long long>(tally.pass), static_cast<unsigned long long>(tally.fail),
      static_cast<unsigned long long>(tally.false_pass),
      static_cast<unsigned long long>(tally.false_fail),
      static_cast<unsigned long long>(tally.not_alone_verdict));
  EXPECT_EQ(tally.FalseVerdicts() + tally.hung + tally.lost, 0u);
  if (runs >= 20) {  // enough runs to see every kind of ending
    EXPECT_GT(tally.pass, 0u);
    EXPECT_GT(tally.fail, 0u);
    EXPECT_GT(tally.switched, 0u);
  }
}

}  // namespace
}  // namespace vantor::test
