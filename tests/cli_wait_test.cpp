// vantor-flash waiting for the controller: deadlines, Ctrl-C, the mode switch's return, and the
// listing that stands in for missing notifications, on a virtual wait time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cli/console.h"
#include "cli/files.h"
#include "cli/options.h"
#include "cli/session.h"
#include "device/discovery.h"
#include "device/trace.h"
#include "platform/hid/read_limit.h"
#include "platform/hid/record.h"
#include "tests/test_support.h"

namespace vantor::test {
namespace {

using cli::Options;
using cli::ParseOptions;
namespace fs = std::filesystem;

// Time for the wait that moves only when the wait waits: straight to the moment it waits for,
// unless something woke it already. Every such moment is recorded, in ms from the start.
class VirtualWaitTime final : public cli::Session::Time {
 public:
  using TimePoint = cli::Session::TimePoint;
  TimePoint Now() override { return now_; }
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint until,
                 const std::function<bool()>& woken) override {
    if (woken()) return true;
    if (until == TimePoint::max()) {  // nothing to skip to: wait for the real wake-up
      cv.wait(lock, woken);
      return true;
    }
    now_ = std::max(now_, until);
    waits_.push_back(static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now_ - TimePoint{}).count()));
    if (at_) {
      lock.unlock();
      at_(waits_.back());
      lock.lock();
    }
    return woken();
  }
  // The moments waited for, in ms.
  std::vector<int> waits_;
  // Runs at each moment waited for, with its time in ms (the session's lock not held).
  std::function<void(int)> at_;

 private:
  TimePoint now_{};
};

// The simulated bus without its notifications: the wait must list the interfaces itself.
class NoWatchBus final : public platform::hid::Backend {
 public:
  explicit NoWatchBus(platform::hid::Backend& inner) : inner_(inner) {}
  std::optional<std::vector<std::string>> ListInterfaces() override {
    ++listings_;
    return inner_.ListInterfaces();
  }
  std::unique_ptr<platform::hid::Handle> Open(const std::string& path,
                                              platform::hid::OpenFailure* why) override {
    return inner_.Open(path, why);
  }
  std::unique_ptr<platform::hid::Watch> WatchChanges(platform::hid::ChangeCallback,
                                                     std::string* why) override {
    if (why) *why = "none in this test";
    return nullptr;
  }
  std::atomic<int> listings_{0};

 private:
  platform::hid::Backend& inner_;
};

class Waiting : public ::testing::Test {
 protected:
  Waiting() : out_(std::tmpfile()), console_(out_, false), session_(&time_) {}
  ~Waiting() override { std::fclose(out_); }
  std::string Output() {
    std::fflush(out_);
    std::rewind(out_);
    std::string text;
    for (int c; (c = std::fgetc(out_)) != EOF;) text += static_cast<char>(c);
    return text;
  }
  std::FILE* out_;
  platform::hid::sim::Bus bus_;
  cli::Console console_;
  VirtualWaitTime time_;
  cli::Session session_;
  using End = cli::Session::WaitEnd;
  static constexpr auto Ms(int ms) { return std::chrono::milliseconds(ms); }
};

TEST_F(Waiting, EndsAtTheDeadlineWhenNothingArrives) {
  EXPECT_EQ(session_.WaitForController(bus_, console_, nullptr, false, true, Ms(50)),
            End::kTimedOut);
  EXPECT_EQ(time_.waits_, std::vector<int>{50});
  EXPECT_EQ(Output(),
            "Waiting for the controller: turn it off, hold its A key and connect it by USB "
            "cable.\n");
}

TEST_F(Waiting, AnInterruptEndsTheWaitAndCancelsTheJob) {
  std::atomic<int> cancels{0};
  session_.SetCancel([&] { ++cancels; });
  std::thread interrupter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    session_.Interrupt(2);
  });
  EXPECT_EQ(session_.WaitForController(bus_, console_, nullptr, false, true, std::nullopt),
            End::kInterrupted);
  interrupter.join();
  EXPECT_EQ(session_.Interrupted(), 2);
  EXPECT_EQ(cancels.load(), 1);
}

TEST_F(Waiting, AfterTheModeSwitchOnlyTheUpgradeIdentityCounts) {
  auto sw = std::make_shared<sim::SimController>(bus_, sim::Identity::kSwitch);
  sw->Plug();
  EXPECT_EQ(session_.WaitForController(bus_, console_, nullptr, true, false, Ms(50)),
            End::kTimedOut);
  auto up = std::make_shared<sim::SimController>(bus_, sim::Identity::kUpgrade);
  EXPECT_EQ(session_.WaitForController(
                bus_, console_, [&] { up->Plug(); }, true, false, Ms(5000)),
            End::kPresent);
  // Quiet: no instructions were asked for.
  EXPECT_EQ(Output(), "");
}

// Without notifications the interfaces are listed once a second, and the deadline still ends
// the wait on time, between two listings.
TEST_F(Waiting, WithoutNotificationsTheListingEndsAtTheDeadline) {
  NoWatchBus bus(bus_);
  EXPECT_EQ(session_.WaitForController(bus, console_, nullptr, false, false, Ms(2500)),
            End::kTimedOut);
  EXPECT_EQ(time_.waits_, (std::vector<int>{1000, 2000, 2500}));
  // The first look, the baseline of the listing, and one listing a second.
  EXPECT_EQ(bus.listings_.load(), 4);
}

TEST_F(Waiting, WithoutNotificationsAControllerIsFoundAtTheNextListing) {
  NoWatchBus bus(bus_);
  auto up = std::make_shared<sim::SimController>(bus_, sim::Identity::kUpgrade);
  time_.at_ = [&](int ms) {
    if (ms == 3000) up->Plug();  // plugged in during the fourth second
  };
  EXPECT_EQ(session_.WaitForController(bus, console_, nullptr, false, false, Ms(10000)),
            End::kPresent);
  EXPECT_EQ(time_.waits_, (std::vector<int>{1000, 2000, 3000}));
}

TEST_F(Waiting, WithoutNotificationsAnInterfaceThatRefusedIsLookedAtAgain) {
  // An interface that refuses to open at first (its permissions not set yet) and then opens:
  // no arrival comes, yet the next listing finds it.
  class LateAccessBus final : public platform::hid::Backend {
   public:
    explicit LateAccessBus(platform::hid::Backend& inner) : inner_(inner) {}
    std::optional<std::vector<std::string>> ListInterfaces() override {
      return inner_.ListInterfaces();
    }
    std::unique_ptr<platform::hid::Handle> Open(const std::string& path,
                                                platform::hid::OpenFailure* why) override {
      if (!allowed) {
        if (why) *why = {platform::hid::OpenError::kAccessDenied, "permission denied: " + path};
        return nullptr;
      }
      return inner_.Open(path, why);
    }
    std::unique_ptr<platform::hid::Watch> WatchChanges(platform::hid::ChangeCallback,
                                                       std::string*) override {
      return nullptr;
    }
    std::atomic<bool> allowed{false};

   private:
    platform::hid::Backend& inner_;
  } bus(bus_);
  auto up = std::make_shared<sim::SimController>(bus_, sim::Identity::kUpgrade);
  up->Plug();
  time_.at_ = [&](int ms) {
    if (ms == 2000) bus.allowed = true;
  };
  EXPECT_EQ(session_.WaitForController(bus, console_, nullptr, false, false, Ms(10000)),
            End::kPresent);
  EXPECT_EQ(time_.waits_, (std::vector<int>{1000, 2000}));
}

}  // namespace
}  // namespace vantor::test
