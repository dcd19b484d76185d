// Listing and hot-plug of the hidraw backend against a mocked sysfs (umockdev). Runs under
// umockdev-wrapper, which redirects /sys, /dev and the udev netlink sockets into a test bed.
// Each test skips only when umockdev itself cannot run (not started under the wrapper, or no
// test bed), and says why; under CI (CI=true), which installs umockdev, that is a failure. A
// hot-plug test whose event does not come fails. umockdev does not intercept poll(), and every fd
// of the backend is closed before the test bed goes away (each test's objects die before the
// fixture's test bed).
#include <gtest/gtest.h>
#include <umockdev.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/hid/linux/hidraw_backend.h"
#include "platform/hid/linux/tests/composite_descriptors.h"
#include "tests/skip.h"

namespace vantor::platform::hid::hidraw {
namespace {

// How long a hot-plug test waits for an event before it fails: events come within milliseconds;
// this only keeps a broken watch from hanging the test, even under a sanitizer.
constexpr auto kEventTimeout = std::chrono::seconds(20);

class HidrawMockdev : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* preload = std::getenv("LD_PRELOAD");
    if (!preload || !std::strstr(preload, "umockdev-preload"))
      VANTOR_TEST_SKIP() << "umockdev cannot run: not started under umockdev-wrapper (its preload "
                            "is missing)";
    bed_ = umockdev_testbed_new();
    if (!bed_) VANTOR_TEST_SKIP() << "umockdev cannot run: no test bed could be made";
  }
  void TearDown() override {
    if (bed_) g_object_unref(bed_);
  }

  // A HID device (named as the kernel names them, or otherwise) with a hidraw node below it, and
  // the report descriptor in sysfs when one is given.
  std::string AddHidraw(const char* hid_name, const char* hid_id, const char* node,
                        const std::vector<std::uint8_t>* descriptor = nullptr) {
    gchar* hid = umockdev_testbed_add_device(bed_, "hid", hid_name, nullptr, nullptr, "HID_ID",
                                             hid_id, "HID_NAME", "mock", nullptr);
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

  // Announces the removal of a device added with AddHidraw, and removes it.
  void RemoveHidraw(const std::string& syspath) {
    umockdev_testbed_uevent(bed_, syspath.c_str(), "remove");
    umockdev_testbed_remove_device(bed_, syspath.c_str());
  }

  UMockdevTestbed* bed_ = nullptr;
};

using Event = std::pair<Change, std::string>;

// The events a watch reports, in order, as they come from the watch's thread.
class EventLog {
 public:
  ChangeCallback Callback() {
    return [this](Change change, const std::string& path) {
      std::lock_guard lock(mutex_);
      events_.emplace_back(change, path);
      cv_.notify_all();
    };
  }
  // Waits until `count` events came; false when they did not within kEventTimeout.
  bool WaitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kEventTimeout, [&] { return events_.size() >= count; });
  }
  std::vector<Event> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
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

// A node comes and goes as one interface per collection, and each removal carries the path of its
// arrival (the node and its descriptor are gone by the removal, so the path cannot be read then).
TEST_F(HidrawMockdev, EachInterfaceArrivesAndLeavesWithTheSamePath) {
  struct Case {
    const char* name;
    const char* hid_name;  // the HID device, new in each case
    const char* node;
    const std::vector<std::uint8_t>* descriptor;  // none: a node with a single collection
    std::vector<std::string> interfaces;
  };
  const Case cases[] = {
      {"a node without a descriptor in sysfs",
       "0003:1D79:05C5.0001",
       "hidraw0",
       nullptr,
       {"\\\\?\\HID#VID_1D79&PID_05C5#/dev/hidraw0"}},
      {"a node with two collections",
       "0003:1D79:05C5.0002",
       "hidraw1",
       &descriptors::kMouseThenConsumer,
       {"\\\\?\\HID#VID_1D79&PID_05C5&Col01#/dev/hidraw1",
        "\\\\?\\HID#VID_1D79&PID_05C5&Col02#/dev/hidraw1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HidrawBackend backend;
    EventLog log;
    {
      std::string why;
      auto watch = backend.WatchChanges(log.Callback(), &why);
      ASSERT_NE(watch, nullptr) << why;
      const std::string syspath =
          AddHidraw(c.hid_name, "0003:00001D79:000005C5", c.node, c.descriptor);
      ASSERT_TRUE(log.WaitFor(c.interfaces.size()))
          << "no arrival within " << kEventTimeout.count() << " s";
      RemoveHidraw(syspath);
      ASSERT_TRUE(log.WaitFor(2 * c.interfaces.size()))
          << "no removal within " << kEventTimeout.count() << " s";
    }
    std::vector<Event> expected;
    for (const std::string& path : c.interfaces) expected.emplace_back(Change::kArrival, path);
    for (const std::string& path : c.interfaces) expected.emplace_back(Change::kRemoval, path);
    EXPECT_EQ(log.Events(), expected);
  }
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
  shared->cv.wait_for(lock, kEventTimeout, [&] { return shared->dropped; });
  if (!shared->dropped) {
    std::unique_ptr<Watch> unused = std::move(shared->watch);  // breaks the cycle through `shared`
    lock.unlock();
    unused.reset();
    FAIL() << "no arrival within " << kEventTimeout.count() << " s";
  }
  lock.unlock();
  // A second event after the drop reaches nobody.
  AddHidraw("0003:0738:2217.0002", "0003:00000738:00002217", "hidraw1");
  lock.lock();
  // Waits for the state to be freed, not for time: the bound only keeps a broken build from
  // hanging.
  shared->cv.wait_for(lock, kEventTimeout, [&] { return shared->state_freed; });
  EXPECT_TRUE(shared->state_freed);
  EXPECT_EQ(shared->calls, 1);
}

}  // namespace
}  // namespace vantor::platform::hid::hidraw
