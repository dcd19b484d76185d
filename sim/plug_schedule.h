// Simulated controllers plugged into a bus one after another, as a bench fills up: the
// schedule of vantor-flash --station --simulate=N and of the station window's demo.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/hid/sim/sim_bus.h"
#include "sim/sim_controller.h"

namespace vantor::sim {

struct PlugPlan {
  Identity identity = Identity::kUpgrade;
  Faults faults;
};

// N controllers, every third arriving in its mode-switch identity.
std::vector<PlugPlan> EveryThirdSwitches(int count);

class PlugSchedule {
 public:
  // The controllers of `plans` on `bus`, plugged in `spacing` apart once Start is called.
  PlugSchedule(platform::hid::sim::Bus& bus, const std::vector<PlugPlan>& plans,
               std::chrono::milliseconds spacing = std::chrono::milliseconds(500));
  // Stops plugging and unplugs every controller (and each one's successor after a switch).
  ~PlugSchedule();
  PlugSchedule(const PlugSchedule&) = delete;
  PlugSchedule& operator=(const PlugSchedule&) = delete;

  // Starts plugging them in on a thread of its own; the first at once.
  void Start();
  // Stops plugging (those not plugged in yet stay out) and unplugs every controller.
  void Stop();

  const std::vector<std::shared_ptr<SimController>>& controllers() const { return controllers_; }

 private:
  std::vector<std::shared_ptr<SimController>> controllers_;
  const std::chrono::milliseconds spacing_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace vantor::sim
