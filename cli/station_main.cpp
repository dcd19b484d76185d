#include "cli/station_main.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/station_job.h"
#include "cli/station_run.h"
#include "platform/process/process.h"
#include "sim/sim_controller.h"

namespace vantor::cli {

int StationMain(const Options& options, platform::hid::Backend& backend,
                platform::hid::sim::Bus* bus,
                const std::function<void(std::function<bool(int)>)>& route) {
  station::Settings settings;
  settings.jobs = options.jobs;
  settings.count = options.count;
  settings.timeout_s = options.timeout_s;
  settings.log = options.log;
  settings.record_dir = options.record_dir;

  // --simulate=N: N controllers arriving 0.5 s apart, every third in its mode-switch identity.
  std::vector<std::shared_ptr<sim::SimController>> controllers;
  if (bus && options.simulate_count > 0) {
    for (int i = 0; i < options.simulate_count; ++i)
      controllers.push_back(std::make_shared<sim::SimController>(
          *bus, i % 3 == 2 ? sim::Identity::kSwitch : sim::Identity::kUpgrade));
    // Without --count the run ends once every simulated controller ended.
    if (settings.count == 0) settings.count = options.simulate_count;
  }
  std::mutex mutex;
  std::condition_variable cv;
  bool stop = false;
  std::thread plugger;
  auto plug_all = [&] {
    std::unique_lock lock(mutex);
    for (std::size_t i = 0; i < controllers.size() && !stop; ++i) {
      lock.unlock();
      controllers[i]->Plug();
      lock.lock();
      cv.wait_for(lock, std::chrono::milliseconds(500), [&] { return stop; });
    }
  };

  // False for a file, a pipe or a terminal that says it is dumb: then plain lines.
  const bool terminal = platform::process::PrepareConsoleOutput(stdout);
  const bool verbose = options.verbose;
  station::Station station(
      backend, settings,
      [verbose](platform::hid::Backend& b, bool) { return station::MakeEngineJob(b, verbose); },
      stdout, stderr, terminal);
  if (terminal) station.set_columns(platform::process::ConsoleColumns(stdout));
  route([&station](int signal) { return station.Interrupt(signal); });
  const int status = station.Run([&] {
    if (!controllers.empty()) plugger = std::thread(plug_all);
  });
  route({});
  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  cv.notify_all();
  if (plugger.joinable()) plugger.join();
  for (const auto& c : controllers) {
    if (auto next = c->successor()) next->Unplug();
    c->Unplug();
  }
  return status;
}

}  // namespace vantor::cli
