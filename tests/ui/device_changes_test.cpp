// Delivery of device changes to a dialog, shared by every window backend: from the backend's
// watch, or, where the backend can give none, from listing the interfaces periodically.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hid/sim/sim_bus.h"
#include "platform/time/debug_output.h"
#include "platform/ui/message_queue.h"

namespace vantor::test {
namespace {

namespace hid = platform::hid;
namespace pui = platform::ui;

class Idle final : public hid::sim::Peer {
 public:
  bool OnWrite(hid::sim::Port&, std::span<const std::uint8_t>) override { return true; }
};

// The simulated bus's interfaces, without notifications (as where no udev monitor can be had).
class NoWatchBackend final : public hid::Backend {
 public:
  explicit NoWatchBackend(hid::sim::Bus& bus) : bus_(bus) {}
  std::optional<std::vector<std::string>> ListInterfaces() override {
    return bus_.ListInterfaces();
  }
  std::unique_ptr<hid::Handle> Open(const std::string& path, hid::OpenFailure* why) override {
    return bus_.Open(path, why);
  }
  std::unique_ptr<hid::Watch> WatchChanges(hid::ChangeCallback, std::string* why) override {
    if (why) *why = "udev monitor of kernel events: address family not supported by protocol";
    return nullptr;
  }

 private:
  hid::sim::Bus& bus_;
};

class Recorder final : public pui::DialogHandler {
 public:
  bool OnDeviceChange(const pui::DeviceEvent& event) override {
    events.push_back(event);
    return true;
  }
  std::vector<pui::DeviceEvent> events;  // the user-interface thread's (the test's) only
};

hid::sim::InterfaceInfo Interface(std::uint16_t vid, std::uint16_t pid) {
  hid::sim::InterfaceInfo info;
  info.attributes = {vid, pid, 0};
  info.caps = {1, 0x0C, 65, 65, 0};
  return info;
}

TEST(DeviceChanges, WithoutAWatchTheListingDeliversArrivalsAndRemovalsAndSaysWhy) {
  std::mutex debug_mutex;
  std::string debug;
  platform::SetDebugSink([&](std::string_view text) {
    std::lock_guard lock(debug_mutex);
    debug += text;
  });
  hid::sim::Bus bus;
  const std::string mouse = bus.Attach(Interface(0x046D, 0xC077), std::make_shared<Idle>());
  NoWatchBackend backend(bus);
  pui::MessageQueue queue;
  queue.BindToCurrentThread();
  auto alive = std::make_shared<std::atomic<bool>>(true);
  Recorder recorder;
  // Runs what the listing delivered on this thread until `count` events have come.
  auto until = [&](std::size_t count) {
    while (recorder.events.size() < count) {
      queue.WaitForWork([] { return false; });
      queue.RunPending();
    }
  };
  {
    auto watch =
        pui::DeliverDeviceChanges(backend, queue, alive, recorder, std::chrono::milliseconds(1));
    ASSERT_NE(watch, nullptr);
    {
      std::lock_guard lock(debug_mutex);
      EXPECT_NE(debug.find("address family not supported by protocol"), std::string::npos) << debug;
    }
    const std::string controller = bus.Attach(Interface(0x1D79, 0x05C5), std::make_shared<Idle>());
    until(1);
    bus.Detach(mouse);
    until(2);
    bus.Detach(controller);
    until(3);
    const std::vector<std::pair<pui::DeviceChange, std::string>> expected = {
        {pui::DeviceChange::kArrival, controller},
        {pui::DeviceChange::kRemoval, mouse},
        {pui::DeviceChange::kRemoval, controller},
    };
    std::vector<std::pair<pui::DeviceChange, std::string>> got;
    for (const auto& e : recorder.events) {
      EXPECT_TRUE(e.is_interface);
      got.emplace_back(e.change, e.name);
    }
    EXPECT_EQ(got, expected);
  }
  // Once the watch is gone nothing more is delivered.
  bus.Attach(Interface(0x1D79, 0x05C5), std::make_shared<Idle>());
  EXPECT_TRUE(queue.Empty());
  platform::SetDebugSink({});
}

}  // namespace
}  // namespace vantor::test
