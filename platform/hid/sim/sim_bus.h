// An in-process HID bus. Interfaces are attached with a peer that plays the device's side;
// the host side is the ordinary hid::Backend interface, so the tool cannot tell it from a real
// bus. Handles behave like real ones: writes and reads of the wrong length fail, a read blocks
// until the device sends an input report, and a removal fails pending and later calls at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/hid/hid.h"

namespace vantor::platform::hid::sim {

class Port;

// The device side of one simulated interface. Callbacks run on the host thread that made the
// call, with no lock of the bus held, so a peer may send input reports or unplug from them.
class Peer {
 public:
  virtual ~Peer() = default;
  // The host wrote one output report (data[0] is the report id). The result is the write's.
  virtual bool OnWrite(Port& port, std::span<const std::uint8_t> data) = 0;
  // The host starts a read. Return false to make this read fail at once.
  virtual bool OnRead(Port& /*port*/) { return true; }
  // A read found no input report queued and is about to block; the peer may queue one or unplug.
  virtual void OnStarved(Port& /*port*/) {}
};

struct InterfaceInfo {
  Attributes attributes;
  Caps caps;
  bool openable = true;       // false: the interface refuses to be opened (like a keyboard)
  bool caps_readable = true;  // false: attributes and capabilities cannot be read
  std::string instance;       // optional suffix making the path unique; a counter otherwise
  std::string port;           // where it is plugged in (Bus::NewPort); empty: the path stands in
};

// Host-visible state of one attached interface, shared by the bus, its port and open handles.
struct Interface;

// What a peer uses to talk back to the host.
class Port {
 public:
  explicit Port(std::shared_ptr<Interface> iface) : iface_(std::move(iface)) {}
  // Queues one input report (byte 0 = report id); it is padded or cut to the input length.
  void SendInput(std::span<const std::uint8_t> report);
  // Number of input reports queued and not yet read.
  std::size_t Pending() const;
  // Removes the interface from its bus, as if the cable were pulled.
  void Unplug();
  const std::string& Path() const;

 private:
  std::shared_ptr<Interface> iface_;
};

class Bus final : public Backend {
 public:
  Bus();
  ~Bus() override;

  // Attaches an interface and announces its arrival. Returns its path.
  std::string Attach(const InterfaceInfo& info, std::shared_ptr<Peer> peer);
  // Removes an interface: pending and later calls on its handles fail; announces the removal.
  // Unknown paths are ignored.
  void Detach(const std::string& path);
  // Paths attached now.
  std::vector<std::string> Attached() const;
  // Makes the next ListInterfaces calls fail (count of failures).
  void FailNextLists(int count);
  // A place on the bus nobody has been given yet: "sim-1", "sim-2", ... A controller keeps its
  // place when it is plugged in again or comes back under its other identity.
  std::string NewPort();

  std::optional<std::vector<std::string>> ListInterfaces() override;
  std::unique_ptr<Handle> Open(const std::string& path, OpenFailure* why = nullptr) override;
  std::unique_ptr<Watch> WatchChanges(ChangeCallback callback, std::string* why = nullptr) override;
  std::string PortOf(const std::string& path) override;

  // A read that the device leaves without input (after its OnStarved) waits at most `ms` on the
  // calling thread's clock and then fails, as a real read given a time-out would. 0 (the
  // default): it waits until input comes, the interface is removed or the handle cancelled.
  // Test fixtures on a virtual clock set it, so that a job stuck on a silent device fails at
  // once instead of blocking the test.
  void SetSilentReadLimit(std::uint32_t ms) { silent_read_limit_ms_->store(ms); }

  // Counters for tests and benchmarks.
  int list_calls() const;
  int open_calls() const;
  // Handles open now, on all interfaces.
  int open_handles() const { return open_handles_->load(); }

 private:
  struct Watcher;
  void Notify(Change change, const std::string& path);

  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::shared_ptr<Interface>>> interfaces_;  // in order
  std::vector<std::shared_ptr<Watcher>> watchers_;
  unsigned next_instance_ = 0;
  unsigned next_port_ = 0;
  int fail_lists_ = 0;
  int list_calls_ = 0;
  int open_calls_ = 0;
  std::shared_ptr<std::atomic<int>> open_handles_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<std::uint32_t>> silent_read_limit_ms_ =
      std::make_shared<std::atomic<std::uint32_t>>(0);
  friend class Port;
};

// A path in the form Windows gives HID interfaces, so the arrival/removal path test applies.
std::string MakePath(std::uint16_t vid, std::uint16_t pid, const std::string& instance);

}  // namespace vantor::platform::hid::sim
