// Which controller's job starts when: once per attachment, by port, at most N at once.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "device/identity.h"
#include "device/job_runner.h"

namespace vantor::station {

using device::Result;

// Which controller's job starts when. One attachment per port (where it is plugged in): the
// interfaces of one device share a port, so they never get two jobs, and a controller that ended
// is not taken again until every interface of it was removed. Jobs start in order of arrival,
// at most `max_jobs` at once (0: no limit); a controller back from its mode switch goes first.
class Scheduler {
 public:
  explicit Scheduler(int max_jobs) : max_jobs_(max_jobs) {}

  enum class Arrival {
    kNew,       // a new attachment: it waits for its turn
    kReturned,  // a controller back from its mode switch: its job goes on first
    kSame,      // another interface of an attachment known already (or one that ended and stays)
    kRefused,   // no new controllers are taken any more
  };
  Arrival Arrived(const std::string& port, const std::string& path, device::Identity identity);

  enum class Removal {
    kNone,              // not an interface of a known attachment, or others of it remain
    kDropped,           // a controller that had not started yet is gone
    kGoneWhileRunning,  // its job runs on and will fail; the attachment ends with the job
    kGoneAfterEnd,      // a controller that ended was unplugged: the port is free again
    kGoneAfterSwitch,   // left for its mode switch: its return is awaited
  };
  // `port`, if given, is set to the port of the path (when known).
  Removal Removed(const std::string& path, std::string* port = nullptr);

  // The job on `port` ended. A switch waits for the controller's return; any other result
  // ends the attachment's turn (it stays until removed).
  void Ended(const std::string& port, Result result);

  // The ports whose job may start now, in order; they count as running from here.
  std::vector<std::string> Next();

  // Takes no new controllers from now on (returns still come back to their jobs).
  void StopTaking() { taking_ = false; }
  bool Taking() const { return taking_; }

  int Running() const;
  int Waiting() const { return static_cast<int>(queue_.size()); }
  // Ports whose controller left for its mode switch and has not come back.
  std::vector<std::string> AwaitingReturn() const;
  // Whether nothing runs and nothing waits for its turn (a controller awaiting its return is
  // neither).
  bool Idle() const { return Running() == 0 && queue_.empty(); }
  // The identity of the interface that was the attachment's first.
  std::optional<device::Identity> ArrivedAs(const std::string& port) const;

 private:
  enum class State { kWaiting, kRunning, kAwaitingReturn, kEnded };
  struct Attachment {
    State state = State::kWaiting;
    device::Identity arrived_as = device::Identity::kUpgrade;
    std::map<std::string, device::Identity> present;  // interfaces of it present now
    bool switched = false;                            // its job went through the switch
  };
  bool HasUpgradeInterface(const Attachment& a) const;

  int max_jobs_;
  bool taking_ = true;
  std::map<std::string, Attachment> ports_;
  std::map<std::string, std::string> port_of_path_;
  std::deque<std::string> queue_;
};

}  // namespace vantor::station
