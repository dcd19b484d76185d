// The controller model served on the in-process HID bus.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/hid/sim/sim_bus.h"
#include "sim/controller.h"

namespace vantor::sim {

class SimController final : public platform::hid::sim::Peer,
                            public std::enable_shared_from_this<SimController> {
 public:
  // `port`: where it is plugged in; empty: a place of its own on the bus (Bus::NewPort).
  SimController(platform::hid::sim::Bus& bus, Identity identity, Faults faults = {},
                std::string port = {});

  // Attaches the controller to the bus (arrival) and returns its interface path.
  std::string Plug();
  // Pulls the cable (removal). Nothing happens when it is not attached.
  void Unplug();
  bool Plugged() const;
  const std::string& Path() const { return path_; }
  // Where it is plugged in; kept across Unplug and Plug, and by its successor after a switch.
  const std::string& Port() const { return port_; }

  // Whether a mode-switch controller comes back as the upgrade interface after Begin Download.
  void set_reenumerate(bool on) { reenumerate_ = on; }
  // The faults of the upgrade-identity controller that comes back after a mode switch (none by
  // default). Set it before the controller is plugged in.
  void set_successor_faults(const Faults& faults) { successor_faults_ = faults; }
  // The upgrade-identity controller that replaced this one after a mode switch, if any.
  std::shared_ptr<SimController> successor() const;

  // Read the model under the controller's lock.
  template <typename F>
  auto Inspect(F&& f) const {
    std::lock_guard lock(mutex_);
    return f(model_);
  }

  bool OnWrite(platform::hid::sim::Port& port, std::span<const std::uint8_t> data) override;
  bool OnRead(platform::hid::sim::Port& port) override;
  void OnStarved(platform::hid::sim::Port& port) override;

 private:
  platform::hid::sim::Bus& bus_;
  Identity identity_;
  mutable std::mutex mutex_;
  ControllerModel model_;
  std::string path_;
  const std::string port_;
  bool reenumerate_ = true;
  Faults successor_faults_;
  std::shared_ptr<SimController> successor_;
};

}  // namespace vantor::sim
