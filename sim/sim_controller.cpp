/*
 * Connects a ControllerModel to the in-process HID bus: the bus's callbacks consult the model,
 * then carry out its outcome on the port. The mutex guards the model and successor_, and is
 * released before reports are sent or anything is plugged or unplugged.
 */
#include "sim/sim_controller.h"

#include <algorithm>

#include "platform/time/clock.h"

namespace vantor::sim {

SimController::SimController(platform::hid::sim::Bus& bus, Identity identity, Faults faults,
                             std::string port)
    : bus_(bus),
      identity_(identity),
      model_(identity, faults),
      port_(port.empty() ? bus.NewPort() : std::move(port)) {}

std::string SimController::Plug() {
  platform::hid::sim::InterfaceInfo info;
  info.attributes = ControllerModel::AttributesOf(identity_);
  info.caps = ControllerModel::CapsOf(identity_);
  info.port = port_;
  // shared_from_this requires that a shared_ptr already owns this object. Plugging in again takes
  // a new path from the bus but keeps the model's state and counters.
  path_ = bus_.Attach(info, shared_from_this());
  return path_;
}

void SimController::Unplug() {
  if (!path_.empty()) bus_.Detach(path_);
}

bool SimController::Plugged() const {
  const auto attached = bus_.Attached();
  return std::find(attached.begin(), attached.end(), path_) != attached.end();
}

std::shared_ptr<SimController> SimController::successor() const {
  std::lock_guard lock(mutex_);
  return successor_;
}

bool SimController::OnWrite(platform::hid::sim::Port& port, std::span<const std::uint8_t> data) {
  const std::uint64_t now_us = platform::CurrentClock().NowNs() / 1000;
  ControllerModel::WriteOutcome out;
  {
    std::lock_guard lock(mutex_);
    out = model_.OnWrite(data, now_us);
  }
  for (const auto& reply : out.replies) port.SendInput(reply);
  if (out.unplug) port.Unplug();
  if (out.switch_to_upgrade && reenumerate_) {
    port.Unplug();
    // The successor starts with a fresh model, its own counters and an erased flash, on the same
    // port. It is stored before Plug, so whoever sees it arrive can already get it from
    // successor().
    auto next = std::make_shared<SimController>(bus_, Identity::kUpgrade, successor_faults_, port_);
    {
      std::lock_guard lock(mutex_);
      successor_ = next;
    }
    next->Plug();
  }
  return out.ok;
}

bool SimController::OnRead(platform::hid::sim::Port& /*port*/) {
  std::lock_guard lock(mutex_);
  return model_.OnRead() == ControllerModel::ReadOutcome::kProceed;
}

void SimController::OnStarved(platform::hid::sim::Port& port) {
  ControllerModel::StarvedOutcome out;
  {
    std::lock_guard lock(mutex_);
    out = model_.OnStarved();
  }
  if (out.resend) port.SendInput(*out.resend);
  if (out.unplug) port.Unplug();
}

}  // namespace vantor::sim
