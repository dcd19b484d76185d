/*
 * Plugs a list of simulated controllers into the bus from a worker thread, pausing between them,
 * until the list ends or Stop is called. Stop joins that thread before it unplugs anything, so the
 * thread cannot plug one in afterwards.
 */
#include "sim/plug_schedule.h"

namespace vantor::sim {

std::vector<PlugPlan> EveryThirdSwitches(int count) {
  std::vector<PlugPlan> plans;
  for (int i = 0; i < count; ++i)
    plans.push_back({i % 3 == 2 ? Identity::kSwitch : Identity::kUpgrade, {}});
  return plans;
}

PlugSchedule::PlugSchedule(platform::hid::sim::Bus& bus, const std::vector<PlugPlan>& plans,
                           std::chrono::milliseconds spacing)
    : spacing_(spacing) {
  for (const PlugPlan& plan : plans)
    controllers_.push_back(std::make_shared<SimController>(bus, plan.identity, plan.faults));
}

PlugSchedule::~PlugSchedule() {
  Stop();
}

void PlugSchedule::Start() {
  thread_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    for (std::size_t i = 0; i < controllers_.size() && !stop_; ++i) {
      // Plug runs without the lock so that Stop can set the flag meanwhile; the wait below then
      // ends at once.
      lock.unlock();
      controllers_[i]->Plug();
      lock.lock();
      cv_.wait_for(lock, spacing_, [&] { return stop_; });
    }
  });
}

void PlugSchedule::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  for (const auto& c : controllers_) {
    if (auto next = c->successor()) next->Unplug();
    c->Unplug();
  }
}

}  // namespace vantor::sim
