// Station benchmark: N simulated controllers in their upgrade identity arrive 0.5 s apart on the
// in-process bus and a station upgrades them all at once, on the real clock. One row per N:
//   wall time of the run / (last arrival + one job's 10,715 ms of mandated pauses)
//   CPU time of the process / wall time (in % of one core)
//   peak RSS of the process so far (the runs go in increasing N, so each row's figure is its
//   run's peak)
//
// usage: vantor-station-bench [N ...]      (default: 1 8 32)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "platform/hid/sim/sim_bus.h"
#include "platform/process/process.h"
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {1, 8, 32};
  std::printf("|   N | wall         | arrival+job  | ratio  | CPU     | peak RSS    | result |\n");
  std::printf("|-----|--------------|--------------|--------|---------|-------------|--------|\n");
  for (int n : counts)
    if (n > 0) Run(n);
  return 0;
}
