/*
 * Runs an HID bus in memory: a host call on a handle reaches the peer's callbacks on the same
 * thread, and reports the peer sends come back through a queue that reads drain. Bus, ports and
 * handles share an interface's state by shared_ptr, so a handle outlives a detach or the bus
 * itself and its calls then fail. The bus mutex guards the lists and counters, each interface's
 * mutex its queue and removal flag; neither is held during a peer or change callback.
 */
#include "platform/hid/sim/sim_bus.h"

#include <algorithm>
#include <cstdio>

#include "platform/time/clock.h"

namespace vantor::platform::hid::sim {

struct Interface {
  std::string path;
  InterfaceInfo info;
  std::shared_ptr<Peer> peer;
  Bus* bus = nullptr;

  // Guards input, removed and bus. The path, info and peer are set before Attach lists the
  // interface and stay unchanged, so they are read without it.
  std::mutex mutex;
  std::condition_variable cv;
  // One queue for the whole interface: with two handles open, a report goes to whichever read
  // takes it first.
  std::deque<std::vector<std::uint8_t>> input;
  bool removed = false;
};

namespace {

class SimHandle final : public Handle {
 public:
  SimHandle(std::shared_ptr<Interface> iface, std::shared_ptr<std::atomic<int>> counter,
            std::shared_ptr<std::atomic<std::uint32_t>> silent_read_limit_ms)
      : iface_(std::move(iface)),
        port_(iface_),
        counter_(std::move(counter)),
        silent_read_limit_ms_(std::move(silent_read_limit_ms)) {
    ++*counter_;
  }
  // The counter is shared with the bus, so a handle closed after the bus is gone still has one to
  // decrement.
  ~SimHandle() override { --*counter_; }

  bool GetAttributes(Attributes& out) override {
    if (!Usable() || !iface_->info.caps_readable) return false;
    out = iface_->info.attributes;
    return true;
  }
  bool GetCaps(Caps& out) override {
    if (!Usable() || !iface_->info.caps_readable) return false;
    out = iface_->info.caps;
    return true;
  }

  bool Write(std::span<const std::uint8_t> data) override {
    if (!Usable()) return false;
    // A HID write must carry exactly one output report.
    if (data.size() != iface_->info.caps.OutputReportByteLength) return false;
    return iface_->peer->OnWrite(port_, data);
  }

  bool Read(std::span<std::uint8_t> buf) override {
    if (!Usable()) return false;
    if (buf.size() < iface_->info.caps.InputReportByteLength) return false;
    // Asked even when reports are queued; a refusal fails the read and leaves them there.
    if (!iface_->peer->OnRead(port_)) return false;
    bool starved_once = false;
    std::unique_lock lock(iface_->mutex);
    for (;;) {
      if (iface_->removed || cancelled_) return false;
      if (!iface_->input.empty()) break;
      // OnStarved runs at most once per read, unlocked because SendInput and Unplug take this
      // mutex. The loop then checks again for what the peer did.
      if (!starved_once) {
        starved_once = true;
        lock.unlock();
        iface_->peer->OnStarved(port_);
        lock.lock();
        continue;
      }
      // One delay of the full limit, then one last look: with a limit of 50 ms, a report queued
      // after 10 ms is returned after 50.
      if (const std::uint32_t limit = silent_read_limit_ms_->load()) {
        lock.unlock();
        DelayMs(limit);
        lock.lock();
        if (iface_->input.empty() || iface_->removed || cancelled_) return false;
        break;
      }
      iface_->cv.wait(lock);
    }
    const std::vector<std::uint8_t> report = std::move(iface_->input.front());
    iface_->input.pop_front();
    std::fill(buf.begin(), buf.end(), std::uint8_t{0});
    std::copy_n(report.begin(), std::min(report.size(), buf.size()), buf.begin());
    return true;
  }

  void Cancel() override {
    {
      // Set under the mutex so that a read between its test and its wait cannot miss the
      // notification.
      std::lock_guard lock(iface_->mutex);
      cancelled_ = true;
    }
    iface_->cv.notify_all();
  }

 private:
  bool Usable() {
    std::lock_guard lock(iface_->mutex);
    return !iface_->removed && !cancelled_;
  }

  std::shared_ptr<Interface> iface_;
  Port port_;
  std::shared_ptr<std::atomic<int>> counter_;
  std::shared_ptr<std::atomic<std::uint32_t>> silent_read_limit_ms_;
  bool cancelled_ = false;  // guarded by iface_->mutex
};

}  // namespace

void Port::SendInput(std::span<const std::uint8_t> report) {
  std::vector<std::uint8_t> r(report.begin(), report.end());
  r.resize(iface_->info.caps.InputReportByteLength, 0);
  {
    std::lock_guard lock(iface_->mutex);
    if (iface_->removed) return;
    iface_->input.push_back(std::move(r));
  }
  iface_->cv.notify_all();
}

std::size_t Port::Pending() const {
  std::lock_guard lock(iface_->mutex);
  return iface_->input.size();
}

void Port::Unplug() {
  // The pointer is copied out and the mutex released first, since Detach locks it too. Once the
  // bus is destroyed it is null and nothing happens.
  Bus* bus = nullptr;
  {
    std::lock_guard lock(iface_->mutex);
    bus = iface_->bus;
  }
  if (bus) bus->Detach(iface_->path);
}

const std::string& Port::Path() const {
  return iface_->path;
}

struct Bus::Watcher {
  std::mutex mutex;  // held while a callback runs, so destruction waits for it
  ChangeCallback callback;
};

namespace {
class BusWatch final : public Watch {
 public:
  BusWatch(std::shared_ptr<void> watcher, std::function<void()> stop)
      : watcher_(std::move(watcher)), stop_(std::move(stop)) {}
  ~BusWatch() override { stop_(); }

 private:
  std::shared_ptr<void> watcher_;
  std::function<void()> stop_;
};
}  // namespace

Bus::Bus() = default;

// Blocked reads wake and fail, and ports lose their way back to the bus; no removal is announced.
Bus::~Bus() {
  std::lock_guard lock(mutex_);
  for (auto& [path, iface] : interfaces_) {
    std::lock_guard ilock(iface->mutex);
    iface->removed = true;
    iface->bus = nullptr;
    iface->cv.notify_all();
  }
}

// For example, 0x1234, 0xAB and "SIM&0" give a path starting \\?\HID#VID_1234&PID_00AB#SIM&0#.
std::string MakePath(std::uint16_t vid, std::uint16_t pid, const std::string& instance) {
  char head[64];
  std::snprintf(head, sizeof head, "\\\\?\\HID#VID_%04X&PID_%04X#", static_cast<unsigned>(vid),
                static_cast<unsigned>(pid));
  return std::string(head) + instance + "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
}

std::string Bus::Attach(const InterfaceInfo& info, std::shared_ptr<Peer> peer) {
  auto iface = std::make_shared<Interface>();
  iface->info = info;
  iface->peer = std::move(peer);
  iface->bus = this;
  {
    std::lock_guard lock(mutex_);
    // Only a generated name uses up a number, the first being SIM&0. A given instance must be
    // distinct for its ids, as duplicates are not rejected.
    const std::string instance =
        info.instance.empty() ? "SIM&" + std::to_string(next_instance_++) : info.instance;
    iface->path = MakePath(info.attributes.VendorID, info.attributes.ProductID, instance);
    interfaces_.emplace_back(iface->path, iface);
  }
  Notify(Change::kArrival, iface->path);
  return iface->path;
}

void Bus::Detach(const std::string& path) {
  std::shared_ptr<Interface> gone;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(interfaces_.begin(), interfaces_.end(),
                           [&](const auto& e) { return e.first == path; });
    if (it == interfaces_.end()) return;
    gone = it->second;
    // Unlisted first so that no new Open finds it, then marked removed to end reads, then
    // announced.
    interfaces_.erase(it);
  }
  {
    std::lock_guard lock(gone->mutex);
    gone->removed = true;
    gone->input.clear();
  }
  gone->cv.notify_all();
  Notify(Change::kRemoval, path);
}

std::string Bus::NewPort() {
  std::lock_guard lock(mutex_);
  return "sim-" + std::to_string(++next_port_);
}

std::string Bus::PortOf(const std::string& path) {
  std::lock_guard lock(mutex_);
  for (const auto& e : interfaces_)
    if (e.first == path && !e.second->info.port.empty()) return e.second->info.port;
  return path;
}

std::vector<std::string> Bus::Attached() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : interfaces_) out.push_back(e.first);
  return out;
}

void Bus::FailNextLists(int count) {
  std::lock_guard lock(mutex_);
  // Replaces any count left over: 2 makes the next two calls fail and the third succeed.
  fail_lists_ = count;
}

std::optional<std::vector<std::string>> Bus::ListInterfaces() {
  std::lock_guard lock(mutex_);
  ++list_calls_;
  if (fail_lists_ > 0) {
    --fail_lists_;
    return std::nullopt;
  }
  std::vector<std::string> out;
  out.reserve(interfaces_.size());
  for (const auto& e : interfaces_) out.push_back(e.first);
  return out;
}

std::unique_ptr<Handle> Bus::Open(const std::string& path, OpenFailure* why) {
  std::shared_ptr<Interface> iface;
  {
    std::lock_guard lock(mutex_);
    ++open_calls_;
    for (const auto& e : interfaces_)
      if (e.first == path) iface = e.second;
  }
  // Stays kNone on success and is copied to `why` then too, clearing an older failure.
  OpenFailure failure;
  if (!iface)
    failure = {OpenError::kGone, "device gone: " + path};
  else if (!iface->info.openable)
    failure = {OpenError::kAccessDenied, "permission denied: " + path};
  if (why) *why = failure;
  if (failure.kind != OpenError::kNone) return nullptr;
  return std::make_unique<SimHandle>(std::move(iface), open_handles_, silent_read_limit_ms_);
}

std::unique_ptr<Watch> Bus::WatchChanges(ChangeCallback callback, std::string* /*why*/) {
  auto watcher = std::make_shared<Watcher>();
  watcher->callback = std::move(callback);
  {
    std::lock_guard lock(mutex_);
    watchers_.push_back(watcher);
  }
  std::weak_ptr<Watcher> weak = watcher;
  // Uses the bus, so the watch must be destroyed before it. The bus mutex is released before the
  // wait because the running callback may itself need it.
  return std::make_unique<BusWatch>(watcher, [this, weak] {
    auto w = weak.lock();
    if (!w) return;
    {
      std::lock_guard lock(mutex_);
      std::erase(watchers_, w);
    }
    std::lock_guard wlock(w->mutex);  // wait for a callback in progress
    w->callback = nullptr;
  });
}

void Bus::Notify(Change change, const std::string& path) {
  std::vector<std::shared_ptr<Watcher>> watchers;
  {
    std::lock_guard lock(mutex_);
    watchers = watchers_;
  }
  for (const auto& w : watchers) {
    // Held through the callback, which therefore must not attach, detach or destroy its own watch:
    // each would lock this mutex again. A watch stopped since the copy has a null callback and is
    // skipped.
    std::lock_guard wlock(w->mutex);
    if (w->callback) w->callback(change, path);
  }
}

int Bus::list_calls() const {
  std::lock_guard lock(mutex_);
  return list_calls_;
}

int Bus::open_calls() const {
  std::lock_guard lock(mutex_);
  return open_calls_;
}

}  // namespace vantor::platform::hid::sim
