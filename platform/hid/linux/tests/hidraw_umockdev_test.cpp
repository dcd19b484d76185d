// Listing and hot-plug of the hidraw backend against a mocked sysfs (umockdev). Runs under
// umockdev-wrapper, which redirects /sys, /dev and the udev netlink sockets into a test bed;
// without it the tests skip. umockdev does not intercept poll(), and every fd of the backend is
// closed before the test bed goes away (each test's objects die before the fixture's test bed).
#include <gtest/gtest.h>
#include <umockdev.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hid/linux/hidraw_backend.h"
#include "platform/hid/linux/tests/composite_descriptors.h"

namespace vantor::platform::hid::hidraw {
namespace {

class HidrawMockdev : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* preload = std::getenv("LD_PRELOAD");
    if (!preload || !std::strstr(preload, "umockdev-preload"))
      GTEST_SKIP() << "needs umockdev-wrapper";
    bed_ = umockdev_testbed_new();
  }
  void TearDown() override {
    if (bed_) g_object_unref(bed_);
  }

  // A HID device (named as the kernel names them, or otherwise) with a hidraw node below it, and
  // the report descriptor in sysfs when one is given.
  std::string AddHidraw(const char* hid_name, const char* hid_id, const char* node,
                        const std::vector<std::uint8_t>* descriptor = nullptr,
                        const char* phys = "") {
    gchar* hid = umockdev_testbed_add_device(bed_, "hid", hid_name, nullptr, nullptr, "HID_ID",
                                             hid_id, "HID_NAME", "mock", "HID_PHYS", phys, nullptr);
    if (descriptor)
      umockdev_testbed_set_attribute_binary(bed_, hid, "report_descriptor",
                                            const_cast<guint8*>(descriptor->data()),
                                            static_cast<gint>(descriptor->size()));
    gchar* raw =
        umockdev_testbed_add_device(bed_, "hidraw", node, hid, nullptr, "DEVNAME", node, nullptr);
    std::string out(raw);
    g_free(hid);
    g_free(raw);
    return out;
  }

  UMockdevTestbed* bed_ = nullptr;
};

TEST_F(HidrawMockdev, ListsEachNodeWithTheIdsOfItsHidParent) {
  AddHidraw("0003:1D79:05C5.0001", "0003:00001D79:000005C5", "hidraw0");
  AddHidraw("0005:046D:B01A.0002", "0005:0000046D:0000B01A", "hidraw1");
  // A parent whose name does not carry the ids: they come from its HID_ID property.
  AddHidraw("odd-parent", "0003:00000738:00002217", "hidraw2");
  HidrawBackend backend;
  const auto list = backend.ListInterfaces();
  ASSERT_TRUE(list.has_value());
  const std::vector<std::string> expected = {
      "\\\\?\\HID#VID_1D79&PID_05C5#/dev/hidraw0",
      "\\\\?\\HID#VID_046D&PID_B01A#/dev/hidraw1",
      "\\\\?\\HID#VID_0738&PID_2217#/dev/hidraw2",
  };
  EXPECT_EQ(*list, expected);
}

// A node with several top-level collections is listed once per collection, in the form Windows
// gives collection interfaces; a node with one collection keeps the plain form.
TEST_F(HidrawMockdev, ANodeWithSeveralCollectionsIsListedOncePerCollection) {
  const std::vector<std::uint8_t> single = {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x75,
                                            0x08, 0x95, 0x40, 0x81, 0x02, 0xC0};
  AddHidraw("0003:046D:C077.0001", "0003:0000046D:0000C077", "hidraw0", &single);
  AddHidraw("0003:1D79:05C5.0002", "0003:00001D79:000005C5", "hidraw1",
            &descriptors::kMouseThenConsumer);
  AddHidraw("odd-parent", "0003:00000738:00002217", "hidraw2",
            &descriptors::kGamepadThenModeSwitch);
  HidrawBackend backend;
  const auto list = backend.ListInterfaces();
  ASSERT_TRUE(list.has_value());
  const std::vector<std::string> expected = {
      "\\\\?\\HID#VID_046D&PID_C077#/dev/hidraw0",
      "\\\\?\\HID#VID_1D79&PID_05C5&Col01#/dev/hidraw1",
      "\\\\?\\HID#VID_1D79&PID_05C5&Col02#/dev/hidraw1",
      "\\\\?\\HID#VID_0738&PID_2217&Col01#/dev/hidraw2",
      "\\\\?\\HID#VID_0738&PID_2217&Col02#/dev/hidraw2",
  };
  EXPECT_EQ(*list, expected);
}

TEST_F(HidrawMockdev, AFreshListEachTime) {
  HidrawBackend backend;
  ASSERT_TRUE(backend.ListInterfaces().has_value());
  EXPECT_TRUE(backend.ListInterfaces()->empty());
  const std::string syspath = AddHidraw("0003:1D79:05C5.0001", "0003:00001D79:000005C5", "hidraw0");
  EXPECT_EQ(backend.ListInterfaces()->size(), 1u);
  umockdev_testbed_remove_device(bed_, syspath.c_str());
  EXPECT_TRUE(backend.ListInterfaces()->empty());
}

TEST_F(HidrawMockdev, RemovalCarriesTheArrivalsPath) {
  HidrawBackend backend;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::pair<Change, std::string>> events;
  {
    auto watch = backend.WatchChanges([&](Change change, const std::string& path) {
      std::lock_guard lock(mutex);
      events.emplace_back(change, path);
      cv.notify_all();
    });
    // Adding a device announces it; its removal is announced by hand.
    const std::string syspath =
        AddHidraw("0003:1D79:05C5.0001", "0003:00001D79:000005C5", "hidraw0");
    std::unique_lock lock(mutex);
    // Waits for events, not for time: the bound only keeps a broken build from hanging.
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return !events.empty(); });
    lock.unlock();
    umockdev_testbed_uevent(bed_, syspath.c_str(), "remove");
    umockdev_testbed_remove_device(bed_, syspath.c_str());
    lock.lock();
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return events.size() >= 2; });
  }
  if (events.empty()) GTEST_SKIP() << "this umockdev delivers no uevents to the monitor";
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, Change::kArrival);
  EXPECT_EQ(events[1].first, Change::kRemoval);
  EXPECT_EQ(events[0].second, "\\\\?\\HID#VID_1D79&PID_05C5#/dev/hidraw0");
  EXPECT_EQ(events[1].second, events[0].second);
}

// Each collection of a node comes and goes as an interface of its own, with the same path both
// times (the node and its descriptor are gone by the removal).
TEST_F(HidrawMockdev, EachCollectionArrivesAndLeaves) {
  HidrawBackend backend;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::pair<Change, std::string>> events;
  {
    auto watch = backend.WatchChanges([&](Change change, const std::string& path) {
      std::lock_guard lock(mutex);
      events.emplace_back(change, path);
      cv.notify_all();
    });
    ASSERT_NE(watch, nullptr);
    const std::string syspath = AddHidraw("0003:1D79:05C5.0001", "0003:00001D79:000005C5",
                                          "hidraw0", &descriptors::kMouseThenConsumer);
    std::unique_lock lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return events.size() >= 2; });
    lock.unlock();
    umockdev_testbed_uevent(bed_, syspath.c_str(), "remove");
    umockdev_testbed_remove_device(bed_, syspath.c_str());
    lock.lock();
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return events.size() >= 4; });
  }
  if (events.empty()) GTEST_SKIP() << "this umockdev delivers no uevents to the monitor";
  const std::string first = "\\\\?\\HID#VID_1D79&PID_05C5&Col01#/dev/hidraw0";
  const std::string second = "\\\\?\\HID#VID_1D79&PID_05C5&Col02#/dev/hidraw0";
  const std::vector<std::pair<Change, std::string>> expected = {
      {Change::kArrival, first},
      {Change::kArrival, second},
      {Change::kRemoval, first},
      {Change::kRemoval, second},
  };
  EXPECT_EQ(events, expected);
}

// The owner of a watch may drop it from the watch's own callback (for instance when the arrival it
// waited for came): that must neither deadlock nor leave a callback running on freed state.
TEST_F(HidrawMockdev, AWatchMayBeDestroyedFromItsOwnCallback) {
  HidrawBackend backend;
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    std::unique_ptr<Watch> watch;
    int calls = 0;
    bool dropped = false;      // the watch was destroyed in the callback
    bool state_freed = false;  // the callback itself is gone with the watch's state
  };
  auto shared = std::make_shared<Shared>();
  // Notifies when the callback (and with it the watch's state) is destroyed.
  std::shared_ptr<void> on_free(nullptr, [shared](void*) {
    std::lock_guard lock(shared->mutex);
    shared->state_freed = true;
    shared->cv.notify_all();
  });
  {
    std::lock_guard lock(shared->mutex);
    shared->watch = backend.WatchChanges([shared, on_free](Change, const std::string&) {
      std::unique_ptr<Watch> doomed;
      {
        std::lock_guard inner(shared->mutex);
        ++shared->calls;
        doomed = std::move(shared->watch);
      }
      doomed.reset();
      std::lock_guard inner(shared->mutex);
      shared->dropped = true;
      shared->cv.notify_all();
    });
  }
  on_free.reset();
  const std::string first = AddHidraw("0003:1D79:05C5.0001", "0003:00001D79:000005C5", "hidraw0");
  std::unique_lock lock(shared->mutex);
  shared->cv.wait_for(lock, std::chrono::seconds(10), [&] { return shared->dropped; });
  if (!shared->dropped) {
    std::unique_ptr<Watch> unused = std::move(shared->watch);  // breaks the cycle through `shared`
    lock.unlock();
    unused.reset();
    GTEST_SKIP() << "this umockdev delivers no uevents to the monitor";
  }
  lock.unlock();
  // A second event after the drop reaches nobody.
  AddHidraw("0003:0738:2217.0002", "0003:00000738:00002217", "hidraw1");
  lock.lock();
  // Waits for the state to be freed, not for time: the bound only keeps a broken build from
  // hanging.
  shared->cv.wait_for(lock, std::chrono::seconds(10), [&] { return shared->state_freed; });
  EXPECT_TRUE(shared->state_freed);
  EXPECT_EQ(shared->calls, 1);
}

// Every interface of one device, and each collection of one node, is at the same place; a
// device that tells no place is at its own path.
TEST_F(HidrawMockdev, PortIsTheHidPhysOfTheNodesDevice) {
  AddHidraw("0003:1D79:05C5.0001", "0003:00001D79:000005C5", "hidraw0",
            &descriptors::kMouseThenConsumer, "usb-0000:00:14.0-1.2/input1");
  AddHidraw("0003:1D79:05C5.0002", "0003:00001D79:000005C5", "hidraw1", nullptr,
            "usb-0000:00:14.0-1.2/input0");
  AddHidraw("0003:0738:2217.0003", "0003:00000738:00002217", "hidraw2", nullptr,
            "usb-0000:00:14.0-1.3/input0");
  AddHidraw("0003:046D:C077.0004", "0003:0000046D:0000C077", "hidraw3");
  HidrawBackend backend;
  EXPECT_EQ(backend.PortOf("\\\\?\\HID#VID_1D79&PID_05C5&Col02#/dev/hidraw0"),
            "usb-0000:00:14.0-1.2");
  EXPECT_EQ(backend.PortOf("\\\\?\\HID#VID_1D79&PID_05C5#/dev/hidraw1"), "usb-0000:00:14.0-1.2");
  EXPECT_EQ(backend.PortOf("/dev/hidraw2"), "usb-0000:00:14.0-1.3");
  EXPECT_EQ(backend.PortOf("\\\\?\\HID#VID_046D&PID_C077#/dev/hidraw3"),
            "\\\\?\\HID#VID_046D&PID_C077#/dev/hidraw3");
  EXPECT_EQ(backend.PortOf("\\\\?\\HID#VID_1D79&PID_05C5#/dev/hidraw9"),
            "\\\\?\\HID#VID_1D79&PID_05C5#/dev/hidraw9");
  EXPECT_EQ(backend.PortOf("not a path"), "not a path");
}

}  // namespace
}  // namespace vantor::platform::hid::hidraw
