// Station benchmark: N simulated controllers in their upgrade identity arrive 0.5 s apart on the
// in-process bus and a station upgrades them all at once, on the real clock. One row per N:
//   wall time of the run / (last arrival + one job's 10,715 ms of mandated pauses)
//   CPU time of the process / wall time (in % of one core)
//   peak RSS of the process so far (the runs go in increasing N, so each row's figure is its
//   run's peak)
// and beside it a row for the pauses alone: N threads started on the same schedule, each taking
// a job's pauses on the station's clock and doing nothing else (no controller, no station). That
// is the least any station costs that paces each controller on a thread of its own, as one whose
// writes block on each controller must: the station's own cost is what its row adds to it.
//
// usage: vantor-station-bench [N ...]      (default: 1 8 32)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "engine/firmware_image.h"
#include "engine/reports.h"
#include "platform/hid/sim/sim_bus.h"
#include "platform/process/process.h"
#include "platform/time/clock.h"
#include "sim/sim_controller.h"
#include "station/station.h"

namespace {

using namespace vantor;
using Clock = std::chrono::steady_clock;

constexpr double kJobMs = 10'715;
constexpr int kArrivalGapMs = 500;

void Run(int n) {
  platform::hid::sim::Bus bus;
  std::vector<std::shared_ptr<sim::SimController>> controllers;
  for (int i = 0; i < n; ++i)
    controllers.push_back(std::make_shared<sim::SimController>(bus, sim::Identity::kUpgrade));
  station::Settings settings;
  settings.count = n;
  station::Station station(bus, settings);
  std::thread plugger;
  const double cpu0 = platform::process::CpuSeconds();
  const auto t0 = Clock::now();
  const station::RunEnd end = station.Run([&] {
    plugger = std::thread([&] {
      for (int i = 0; i < n; ++i) {
        if (i > 0) std::this_thread::sleep_until(t0 + std::chrono::milliseconds(kArrivalGapMs * i));
        controllers[static_cast<std::size_t>(i)]->Plug();
      }
    });
  });
  const double wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  const double cpu_s = platform::process::CpuSeconds() - cpu0;
  plugger.join();
  const double mandated = (n - 1) * kArrivalGapMs + kJobMs;
  std::printf(
      "| %3d | %9.0f ms | %9.0f ms | %6.4f | %5.2f %% | %7lld KiB | %d passed, %d failed |\n", n,
      wall_ms, mandated, wall_ms / mandated, 100.0 * cpu_s / (wall_ms / 1000.0),
      platform::process::PeakMemoryKib(), end.passed, end.failed);
  std::fflush(stdout);
}

// A job's pauses: 2 s before the first report, one after each data packet (60 ms after a packet
// that completes a flash sector, 3 ms otherwise), five of 3 ms in the verification and the end.
void TakeAJobsPauses(platform::Clock& clock) {
  clock.DelayMs(2000, nullptr);
  for (std::int32_t offset = 0; offset < FIRMWARE_IMAGE_SIZE; offset += DATA_PAYLOAD_SIZE)
    clock.DelayMs(DataPacketPauseMs(offset), nullptr);
  for (int i = 0; i < 5; ++i) clock.DelayMs(3, nullptr);
}

void RunPausesAlone(int n) {
  platform::Clock& clock = platform::SystemClock(platform::Spin::kThrifty);
  std::vector<std::thread> threads;
  const double cpu0 = platform::process::CpuSeconds();
  const auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) {
    if (i > 0) std::this_thread::sleep_until(t0 + std::chrono::milliseconds(kArrivalGapMs * i));
    threads.emplace_back([&clock] { TakeAJobsPauses(clock); });
  }
  for (std::thread& t : threads) t.join();
  const double wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  const double cpu_s = platform::process::CpuSeconds() - cpu0;
  const double mandated = (n - 1) * kArrivalGapMs + kJobMs;
  // (The process's peak memory is the station run's: no figure of its own here.)
  std::printf("| %3d | %9.0f ms | %9.0f ms | %6.4f | %5.2f %% |             | pauses alone |\n", n,
              wall_ms, mandated, wall_ms / mandated, 100.0 * cpu_s / (wall_ms / 1000.0));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {1, 8, 32};
  std::printf("|   N | wall         | arrival+job  | ratio  | CPU     | peak RSS    | result |\n");
  std::printf("|-----|--------------|--------------|--------|---------|-------------|--------|\n");
  for (int n : counts) {
    if (n <= 0) continue;
    Run(n);
    RunPausesAlone(n);
  }
  return 0;
}
