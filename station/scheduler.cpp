/*
 * Keeps the state of each attached controller and decides whose job may start next. An attachment
 * goes from waiting to running to ended, with a detour through awaiting its return when a job ends
 * as a switch. Arrived and Removed feed in interface changes, Next hands out turns from the front
 * of the queue, and Ended must follow for a port that Next gave out, or its slot stays taken.
 * There is no locking here, so calls have to come from one thread at a time.
 */
#include "station/scheduler.h"

#include <algorithm>

namespace vantor::station {

bool Scheduler::HasUpgradeInterface(const Attachment& a) const {
  return std::any_of(a.present.begin(), a.present.end(),
                     [](const auto& p) { return p.second == device::Identity::kUpgrade; });
}

// The taking flag is checked only for an unknown port, so after StopTaking a controller back from
// its switch is still let in.
Scheduler::Arrival Scheduler::Arrived(const std::string& port, const std::string& path,
                                      device::Identity identity) {
  auto it = ports_.find(port);
  if (it == ports_.end()) {
    if (!taking_) return Arrival::kRefused;
    Attachment a;
    a.arrived_as = identity;
    a.present.emplace(path, identity);
    ports_.emplace(port, std::move(a));
    port_of_path_[path] = port;
    queue_.push_back(port);
    return Arrival::kNew;
  }
  Attachment& a = it->second;
  a.present[path] = identity;
  port_of_path_[path] = port;
  if (a.state == State::kAwaitingReturn && identity == device::Identity::kUpgrade) {
    // Back from the switch: its job goes on ahead of the controllers still waiting.
    a.state = State::kWaiting;
    queue_.push_front(port);
    return Arrival::kReturned;
  }
  return Arrival::kSame;
}

// The path is forgotten first, so a second removal of it gives kNone. With two interfaces on a
// port, the first removal gives kNone; the state decides only once the last one is gone.
Scheduler::Removal Scheduler::Removed(const std::string& path, std::string* port_out) {
  const auto p = port_of_path_.find(path);
  if (p == port_of_path_.end()) return Removal::kNone;
  const std::string port = p->second;
  port_of_path_.erase(p);
  if (port_out) *port_out = port;
  auto it = ports_.find(port);
  if (it == ports_.end()) return Removal::kNone;
  Attachment& a = it->second;
  a.present.erase(path);
  if (!a.present.empty()) return Removal::kNone;
  switch (a.state) {
    case State::kWaiting:
      if (a.switched) return Removal::kNone;  // a returned controller, gone again: keep its turn
      std::erase(queue_, port);
      ports_.erase(it);
      return Removal::kDropped;
    case State::kRunning:
      // The removal of the mode-switch interface after a switch is expected; the job's end
      // tells whether it was one.
      return a.arrived_as == device::Identity::kSwitch && !a.switched ? Removal::kNone
                                                                      : Removal::kGoneWhileRunning;
    case State::kAwaitingReturn:
      return Removal::kGoneAfterSwitch;
    case State::kEnded:
      ports_.erase(it);
      return Removal::kGoneAfterEnd;
  }
  return Removal::kNone;
}

void Scheduler::Ended(const std::string& port, Result result) {
  auto it = ports_.find(port);
  if (it == ports_.end()) return;
  Attachment& a = it->second;
  if (result == Result::kSwitched) {
    a.switched = true;
    // With the upgrade interface here already, no further arrival would take the attachment out of
    // kAwaitingReturn, so it is queued right away.
    if (HasUpgradeInterface(a)) {
      // It came back before its switch job had ended.
      a.state = State::kWaiting;
      queue_.push_front(port);
    } else {
      a.state = State::kAwaitingReturn;
    }
    return;
  }
  if (a.present.empty()) {
    // Unplugged during the job: the port is free for the next controller.
    for (auto p = port_of_path_.begin(); p != port_of_path_.end();)
      p = p->second == port ? port_of_path_.erase(p) : std::next(p);
    ports_.erase(it);
    return;
  }
  // Interfaces remain, so the entry stays and makes further arrivals kSame until Removed sees the
  // last one go.
  a.state = State::kEnded;
}

std::vector<std::string> Scheduler::Next() {
  std::vector<std::string> out;
  int running = Running();
  // With max_jobs_ 2, one job running and A and B queued, A is handed out, running becomes 2 and B
  // stays for a later call.
  while (!queue_.empty() && (max_jobs_ <= 0 || running < max_jobs_)) {
    const std::string port = queue_.front();
    queue_.pop_front();
    ports_[port].state = State::kRunning;
    out.push_back(port);
    ++running;
  }
  return out;
}

int Scheduler::Running() const {
  return static_cast<int>(std::count_if(ports_.begin(), ports_.end(), [](const auto& p) {
    return p.second.state == State::kRunning;
  }));
}

std::vector<std::string> Scheduler::AwaitingReturn() const {
  std::vector<std::string> out;
  for (const auto& [port, a] : ports_)
    if (a.state == State::kAwaitingReturn) out.push_back(port);
  return out;
}

std::optional<device::Identity> Scheduler::ArrivedAs(const std::string& port) const {
  const auto it = ports_.find(port);
  if (it == ports_.end()) return std::nullopt;
  return it->second.arrived_as;
}

}  // namespace vantor::station
