// The running station with jobs that end when the test says so: arrivals and removals on the
// in-process bus, the cap on jobs at once, the log, Ctrl-C and termination, and the exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/station_main.h"
#include "device/port_backend.h"
#include "platform/hid/sim/sim_bus.h"
#include "station/station.h"

namespace vantor::cli {
namespace {

namespace sim = platform::hid::sim;
using device::JobOutcome;
using device::Result;
using station::Settings;

// A device that never answers: the jobs here do not talk to it.
class Mute final : public sim::Peer {
 public:
  bool OnWrite(sim::Port&, std::span<const std::uint8_t>) override { return true; }
};

sim::InterfaceInfo Upgrade(const std::string& port) {
  sim::InterfaceInfo info;
  info.attributes = {0x1D79, 0x05C5, 0};
  info.caps = {1, 0x0C, 65, 65, 0};
  info.port = port;
  return info;
}

// Jobs that end with the outcome the test gives their port, and record how many ran at once.
class Jobs {
 public:
  class FakeJob final : public station::PortJob {
   public:
    FakeJob(Jobs& jobs, std::string port) : jobs_(jobs), port_(std::move(port)) {}
    JobOutcome Run() override {
      std::unique_lock lock(jobs_.mutex_);
      ++jobs_.running_;
      jobs_.most_ = std::max(jobs_.most_, jobs_.running_);
      jobs_.cv_.wait(lock, [&] { return cancelled_ || jobs_.outcomes_.count(port_); });
      --jobs_.running_;
      if (cancelled_) {
        JobOutcome o;
        o.result = Result::kCancelled;
        o.error = {Reason::kCancelled, "cancelled"};
        return o;
      }
      JobOutcome o = jobs_.outcomes_.at(port_);
      jobs_.outcomes_.erase(port_);
      return o;
    }
    void Cancel() override {
      std::lock_guard lock(jobs_.mutex_);
      cancelled_ = true;
      jobs_.cv_.notify_all();
    }
    JobView Now() const override { return {}; }

   private:
    Jobs& jobs_;
    std::string port_;
    bool cancelled_ = false;  // guarded by jobs_.mutex_
  };

  station::JobFactory Factory() {
    return [this](device::JobSetup setup) -> std::unique_ptr<station::PortJob> {
      // The job sees only its port's interfaces, as its session would; its port is theirs. Jobs
      // are made in the order they start.
      device::PortBackend at_port(*setup.bus, setup.port);
      if (!setup.adopted_path.empty()) at_port.Adopt(setup.adopted_path);
      const auto list = at_port.ListInterfaces();
      const std::string port =
          list && !list->empty() ? at_port.PortOf(list->front()) : std::string("none");
      std::lock_guard lock(mutex_);
      started_.push_back(port);
      cv_.notify_all();
      return std::make_unique<FakeJob>(*this, port);
    };
  }
  void End(const std::string& port, JobOutcome outcome) {
    std::lock_guard lock(mutex_);
    outcomes_[port] = std::move(outcome);
    cv_.notify_all();
  }
  // Waits until `n` jobs have started. The bound only keeps a broken build from hanging.
  void WaitStarted(std::size_t n) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::seconds(20), [&] { return started_.size() >= n; }))
      ADD_FAILURE() << "waited for " << n << " jobs; " << started_.size() << " started, "
                    << running_ << " running";
  }
  std::vector<std::string> Started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  int MostAtOnce() {
    std::lock_guard lock(mutex_);
    return most_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::string, JobOutcome> outcomes_;
  std::vector<std::string> started_;
  int running_ = 0;
  int most_ = 0;
};

JobOutcome Pass() {
  JobOutcome o;
  o.result = Result::kPass;
  o.path = "p";
  o.version_before = "0403.0201";
  o.version_after = "0807.0605";
  return o;
}
JobOutcome Fail(const char* why) {
  JobOutcome o;
  o.result = Result::kFail;
  o.error = {Reason::kNoReply, why};
  o.path = "p";
  o.version_before = "0403.0201";
  return o;
}

std::string ReadAll(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  return text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  return lines;
}

struct Fixture : ::testing::Test {
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("station_run_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    if (out) std::fclose(out);
    if (err) std::fclose(err);
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  sim::Bus bus;
  std::shared_ptr<Mute> mute = std::make_shared<Mute>();
  Jobs jobs;
};

using StationOnTerminal = Fixture;

TEST_F(StationOnTerminal, EachControllerEndsInOneLogLineAndTheSummaryNamesTheFailed) {
  Settings settings;
  settings.count = 3;
  settings.log = (dir / "log.jsonl").string();
  // An earlier run's line stays: the log is appended to.
  std::ofstream(settings.log, std::ios::binary) << "{\"earlier\":true}\n";
  StationRun station(bus, settings, jobs.Factory(), out, err, false);
  std::thread driver([&] {
    jobs.WaitStarted(3);
    jobs.End("sim-b", Fail("no SUCC after Complete"));
    jobs.End("sim-a", Pass());
    jobs.End("sim-c", Pass());
  });
  const int status = station.Run([&] {
    bus.Attach(Upgrade("sim-a"), mute);
    bus.Attach(Upgrade("sim-b"), mute);
    bus.Attach(Upgrade("sim-c"), mute);
  });
  driver.join();
  EXPECT_EQ(status, 1);
  const auto log = Lines(ReadFile(settings.log));
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], "{\"earlier\":true}");
  for (std::size_t i = 1; i < 4; ++i) {
    SCOPED_TRACE(log[i]);
    EXPECT_EQ(log[i].rfind("{\"schema\":1,", 0), 0u);
    EXPECT_NE(log[i].find("\"port\":\"sim-"), std::string::npos);
    EXPECT_NE(log[i].find("\"arrived_as\":\"upgrade\",\"switched\":false"), std::string::npos);
  }
  const std::string text = ReadAll(out);
  EXPECT_NE(text.find("sim-b: FAIL: no SUCC after Complete, "), std::string::npos) << text;
  EXPECT_NE(text.find("sim-a: PASS, version 0807.0605, "), std::string::npos) << text;
  EXPECT_NE(text.find("2 passed, 1 failed: sim-b\n"), std::string::npos) << text;
  EXPECT_EQ(text.find('\033'), std::string::npos) << "no control sequences when piped";
}

TEST_F(StationOnTerminal, NoMoreJobsAtOnceThanAllowedInOrderOfArrival) {
  Settings settings;
  settings.jobs = 2;
  settings.count = 4;
  StationRun station(bus, settings, jobs.Factory(), out, err, false);
  std::thread driver([&] {
    jobs.WaitStarted(2);
    jobs.End("sim-1", Pass());
    jobs.WaitStarted(3);
    jobs.End("sim-2", Pass());
    jobs.WaitStarted(4);
    jobs.End("sim-3", Pass());
    jobs.End("sim-4", Pass());
  });
  const int status = station.Run([&] {
    for (const char* port : {"sim-1", "sim-2", "sim-3", "sim-4"}) bus.Attach(Upgrade(port), mute);
  });
  driver.join();
  EXPECT_EQ(status, 0);
  EXPECT_LE(jobs.MostAtOnce(), 2);
  EXPECT_EQ(jobs.Started(), (std::vector<std::string>{"sim-1", "sim-2", "sim-3", "sim-4"}));
}

// /dev/full, a file whose every write fails, exists on Linux; Windows has no such file.
#ifndef _WIN32
TEST_F(StationOnTerminal, AnUnwritableLogIsToldAtOnceAndTheJobsGoOn) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  Settings settings;
  settings.count = 2;
  settings.log = "/dev/full";
  StationRun station(bus, settings, jobs.Factory(), out, err, false);
  std::thread driver([&] {
    jobs.WaitStarted(2);
    jobs.End("sim-1", Pass());
    jobs.End("sim-2", Pass());
  });
  const int status = station.Run([&] {
    bus.Attach(Upgrade("sim-1"), mute);
    bus.Attach(Upgrade("sim-2"), mute);
  });
  driver.join();
  EXPECT_EQ(status, 4);
  const std::string text = ReadAll(out);
  const auto told = text.find("the log /dev/full could not be written: ");
  EXPECT_NE(told, std::string::npos) << text;
  EXPECT_NE(text.find("2 passed, 0 failed"), std::string::npos) << text;
}
#endif

TEST_F(StationOnTerminal, AnUnopenableLogOrRecordingFolderIsAUsageError) {
  Settings settings;
  settings.log = (dir / "no" / "such" / "log").string();
  EXPECT_EQ(StationRun(bus, settings, jobs.Factory(), out, err, false).Run(), 2);
  settings.log.clear();
  settings.record_dir = (dir / "absent").string();
  EXPECT_EQ(StationRun(bus, settings, jobs.Factory(), out, err, false).Run(), 2);
  EXPECT_NE(ReadAll(err).find("not a folder"), std::string::npos);
}

TEST_F(StationOnTerminal, NoneArrivedBeforeTheTimeout) {
  Settings settings;
  settings.timeout_s = 0.02;
  EXPECT_EQ(StationRun(bus, settings, jobs.Factory(), out, err, false).Run(), 3);
  EXPECT_NE(ReadAll(err).find("no controller arrived within 0.02 s"), std::string::npos);
}

TEST_F(StationOnTerminal, FirstCtrlCTakesNoNewControllersAndLetsTheRunningFinish) {
  Settings settings;
  StationRun station(bus, settings, jobs.Factory(), out, err, false);
  std::thread driver([&] {
    jobs.WaitStarted(1);
    station.Interrupt(SIGINT);
    // Arrives after the Ctrl-C: not taken.
    bus.Attach(Upgrade("sim-2"), mute);
    jobs.End("sim-1", Pass());
  });
  const int status = station.Run([&] { bus.Attach(Upgrade("sim-1"), mute); });
  driver.join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(jobs.Started(), std::vector<std::string>{"sim-1"});
  const std::string text = ReadAll(out);
  EXPECT_NE(text.find("Ctrl-C: no new controllers are taken; the running jobs finish"),
            std::string::npos)
      << text;
}

TEST_F(StationOnTerminal, TerminationCancelsTheRunningJobs) {
  Settings settings;
  settings.log = (dir / "log.jsonl").string();
  StationRun station(bus, settings, jobs.Factory(), out, err, false);
  std::thread driver([&] {
    jobs.WaitStarted(2);
    station.Interrupt(SIGTERM);
  });
  const int status = station.Run([&] {
    bus.Attach(Upgrade("sim-1"), mute);
    bus.Attach(Upgrade("sim-2"), mute);
  });
  driver.join();
  EXPECT_EQ(status, 128 + SIGTERM);
  // A cancelled controller ended too: its line says so.
  const auto log = Lines(ReadFile(settings.log));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(
      log[0].find("\"result\":\"FAIL\",\"reason_word\":\"cancelled\",\"reason\":\"cancelled\""),
      std::string::npos);
}

TEST_F(StationOnTerminal, OnATerminalTheRowsAreRedrawnInPlace) {
  Settings settings;
  settings.count = 1;
  StationRun station(bus, settings, jobs.Factory(), out, err, true);
  std::thread driver([&] {
    jobs.WaitStarted(1);
    jobs.End("sim-1", Pass());
  });
  EXPECT_EQ(station.Run([&] { bus.Attach(Upgrade("sim-1"), mute); }), 0);
  driver.join();
  const std::string text = ReadAll(out);
  EXPECT_NE(text.find("\033[1A\r\033[Ksim-1  upgrade      PASS"), std::string::npos) << text;
  EXPECT_NE(text.find("1 passed, 0 failed\n"), std::string::npos) << text;
}

// A terminal of `height` lines fed with what the station writes: the text, line feeds at the
// bottom scrolling the top line away, and the controls the rows use (cursor up, carriage return,
// erase line, erase below). Moving up past the top means rows drawn earlier scrolled away.
class Screen {
 public:
  explicit Screen(std::size_t height) : lines_(height) {}

  void Feed(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char ch = text[i];
      if (ch == '\033' && i + 1 < text.size() && text[i + 1] == '[') {
        std::size_t j = i + 2;
        std::size_t n = 0;
        bool digits = false;
        for (; j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j, digits = true)
          n = n * 10 + static_cast<std::size_t>(text[j] - '0');
        if (j == text.size()) break;
        if (text[j] == 'A') {
          if (!digits) n = 1;
          if (n > row_) lost_ = true;
          row_ -= std::min(n, row_);
        } else if (text[j] == 'K') {
          lines_[row_].resize(std::min(lines_[row_].size(), col_));
        } else if (text[j] == 'J') {
          lines_[row_].resize(std::min(lines_[row_].size(), col_));
          for (std::size_t r = row_ + 1; r < lines_.size(); ++r) lines_[r].clear();
        }
        i = j;
      } else if (ch == '\n') {
        col_ = 0;
        if (row_ + 1 < lines_.size()) {
          ++row_;
        } else {
          lines_.erase(lines_.begin());
          lines_.emplace_back();
        }
      } else if (ch == '\r') {
        col_ = 0;
      } else {
        if (lines_[row_].size() <= col_) lines_[row_].resize(col_ + 1, ' ');
        lines_[row_][col_++] = ch;
      }
    }
  }
  // True once the cursor was sent above the top: rows drawn before were out of reach.
  bool lost() const { return lost_; }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
  std::size_t row_ = 0;
  std::size_t col_ = 0;
  bool lost_ = false;
};

// 40 controllers on a terminal of 24 lines: the rows never grow past it, so no row scrolls away
// for good; the failed ports stay in rows of their own and the passed ones fold into one line.
TEST_F(StationOnTerminal, FortyControllersOnTwentyFourLinesScrollNothingAway) {
  constexpr int kPorts = 40;
  Settings settings;
  settings.count = kPorts;
  StationRun station(bus, settings, jobs.Factory(), out, err, true, 80, 24);
  const std::set<std::string> failing = {"sim-3", "sim-17", "sim-40"};
  std::thread driver([&] {
    jobs.WaitStarted(kPorts);
    // Most pass while a few still run; each failure redraws the rows at once.
    for (int i = 1; i <= 30; ++i)
      if (!failing.count("sim-" + std::to_string(i))) jobs.End("sim-" + std::to_string(i), Pass());
    for (const std::string& port : failing) jobs.End(port, Fail("no SUCC after Complete"));
    for (int i = 31; i < kPorts; ++i) jobs.End("sim-" + std::to_string(i), Pass());
  });
  EXPECT_EQ(station.Run([&] {
    for (int i = 1; i <= kPorts; ++i) bus.Attach(Upgrade("sim-" + std::to_string(i)), mute);
  }),
            1);
  driver.join();
  const std::string text = ReadAll(out);
  Screen screen(24);
  screen.Feed(text);
  EXPECT_FALSE(screen.lost()) << text;
  // The last drawing: each failed port's row, the passed ones in one line, then the summary.
  std::vector<std::string> shown;
  for (const std::string& line : screen.lines())
    if (!line.empty()) shown.push_back(line);
  ASSERT_GE(shown.size(), 5u) << text;
  const std::size_t n = shown.size();
  EXPECT_EQ(shown[n - 5].rfind("sim-3   upgrade      FAIL", 0), 0u) << text;
  EXPECT_EQ(shown[n - 4].rfind("sim-17  upgrade      FAIL", 0), 0u) << text;
  EXPECT_EQ(shown[n - 3].rfind("sim-40  upgrade      FAIL", 0), 0u) << text;
  EXPECT_EQ(shown[n - 2].rfind("37 passed: sim-1, sim-2, sim-4, ", 0), 0u) << text;
  // The summary names the failed in the order they ended, which their threads decide.
  EXPECT_EQ(shown[n - 1].rfind("37 passed, 3 failed: ", 0), 0u) << text;
  for (const std::string& port : failing)
    EXPECT_NE(shown[n - 1].find(port), std::string::npos) << shown[n - 1];
}

// The bus as Windows presents it where the system tells no place for a device (Wine's HID bus):
// listing spells paths in lower case, arrival notices in upper case, any spelling opens, and an
// interface's port is its path, in the spelling it was asked in.
class ListedInLowerCase final : public platform::hid::Backend {
 public:
  explicit ListedInLowerCase(sim::Bus& bus) : bus_(bus) {}
  std::optional<std::vector<std::string>> ListInterfaces() override {
    auto list = bus_.ListInterfaces();
    if (list)
      for (std::string& path : *list) path = Lower(path);
    return list;
  }
  std::unique_ptr<platform::hid::Handle> Open(const std::string& path,
                                              platform::hid::OpenFailure* why) override {
    for (const std::string& attached : bus_.Attached())
      if (Lower(attached) == Lower(path)) return bus_.Open(attached, why);
    return bus_.Open(path, why);
  }
  std::unique_ptr<platform::hid::Watch> WatchChanges(platform::hid::ChangeCallback cb,
                                                     std::string* why) override {
    return bus_.WatchChanges(std::move(cb), why);
  }
  std::string PortOf(const std::string& path) override { return path; }

  static std::string Lower(std::string text) {
    for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
  }

 private:
  sim::Bus& bus_;
};

// Each job lists its own controller although the port it was given (from the arrival notice)
// and the ports of its listing spell one path in different cases.
TEST_F(StationOnTerminal, APortThatIsAPathFindsItsInterfaceInAnySpelling) {
  ListedInLowerCase backend(bus);
  Settings settings;
  settings.count = 2;
  StationRun station(backend, settings, jobs.Factory(), out, err, false);
  std::vector<std::string> paths;
  std::thread driver([&] {
    jobs.WaitStarted(2);
    const auto started = jobs.Started();
    const std::set<std::string> ports(started.begin(), started.end());
    for (const std::string& port : ports) jobs.End(port, Pass());
    // Jobs that found nothing share the port "none": one of them would wait forever.
    if (ports.size() < started.size()) station.Interrupt(SIGTERM);
  });
  const int status = station.Run([&] {
    paths.push_back(bus.Attach(Upgrade(""), mute));
    paths.push_back(bus.Attach(Upgrade(""), mute));
  });
  driver.join();
  EXPECT_EQ(status, 0);
  ASSERT_EQ(paths.size(), 2u);
  ASSERT_NE(paths[0], ListedInLowerCase::Lower(paths[0])) << "the notice's spelling differs";
  auto started = jobs.Started();
  std::sort(started.begin(), started.end());
  std::vector<std::string> listed = {ListedInLowerCase::Lower(paths[0]),
                                     ListedInLowerCase::Lower(paths[1])};
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(started, listed);
}

// The single job's --path: the interface is listed in whatever spelling it was given, and after
// FollowPort its port is found again in the listing's spelling.
TEST(PortBackend, OnlyPathAndItsPortMatchWithoutRegardToCase) {
  sim::Bus bus;
  ListedInLowerCase backend(bus);
  const std::string path = bus.Attach(Upgrade(""), std::make_shared<Mute>());
  bus.Attach(Upgrade(""), std::make_shared<Mute>());
  const std::string listed = ListedInLowerCase::Lower(path);
  auto only = device::PortBackend::OnlyPath(backend, path);
  EXPECT_EQ(only->ListInterfaces(), (std::vector<std::string>{listed}));
  only->FollowPort();
  EXPECT_EQ(only->ListInterfaces(), (std::vector<std::string>{listed}));
  device::PortBackend at_port(backend, path);
  EXPECT_EQ(at_port.ListInterfaces(), (std::vector<std::string>{listed}));
}

}  // namespace
}  // namespace vantor::cli

namespace vantor::cli {
namespace {

sim::InterfaceInfo Switch(const std::string& port) {
  sim::InterfaceInfo info;
  info.attributes = {0x0738, 0x2217, 0};
  info.caps = {5, 1, 32, 32, 0};
  info.port = port;
  return info;
}

JobOutcome Switched() {
  JobOutcome o;
  o.result = Result::kSwitched;
  o.path = "s";
  o.version_before = "0403.0201";
  return o;
}

// A controller that left for its mode switch and never came back before the run ended, however
// it ended, counts as failed: in the summary, in a FAIL line with its reason, in the log, and in
// the exit status.
TEST_F(StationOnTerminal, AControllerThatNeverReturnsFromItsSwitchFails) {
  enum class End { kCount, kTimeout, kCtrlC };
  for (const End how : {End::kCount, End::kTimeout, End::kCtrlC}) {
    SCOPED_TRACE(static_cast<int>(how));
    sim::Bus local_bus;
    Jobs local_jobs;
    std::FILE* local_out = std::tmpfile();
    Settings settings;
    settings.log = (dir / ("log" + std::to_string(static_cast<int>(how)) + ".jsonl")).string();
    if (how == End::kCount) settings.count = 1;
    if (how == End::kTimeout) settings.timeout_s = 0.05;
    StationRun station(local_bus, settings, local_jobs.Factory(), local_out, err, false);
    std::thread driver([&] {
      local_jobs.WaitStarted(2);
      local_jobs.End("sim-s", Switched());
      local_jobs.End("sim-u", Pass());
      if (how == End::kCtrlC) {
        // Once both jobs ended (the switched one awaits its return): the first Ctrl-C.
        for (int i = 0; i < 2000 && Lines(ReadFile(settings.log)).empty(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        station.Interrupt(SIGINT);
      }
    });
    const int status = station.Run([&] {
      local_bus.Attach(Switch("sim-s"), mute);
      local_bus.Attach(Upgrade("sim-u"), mute);
    });
    driver.join();
    EXPECT_EQ(status, 1);
    const std::string text = ReadAll(local_out);
    std::fclose(local_out);
    EXPECT_NE(text.find("sim-s: FAIL: the controller did not return in its upgrade mode"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("1 passed, 1 failed: sim-s\n"), std::string::npos) << text;
    const auto log = Lines(ReadFile(settings.log));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[1].find("\"switched\":true"), std::string::npos) << log[1];
    EXPECT_NE(log[1].find("\"result\":\"FAIL\",\"reason_word\":\"not-returned\""),
              std::string::npos)
        << log[1];
  }
}

// Wine's HID bus tells no place for any interface, so each port is an interface's own path and a
// controller back from its mode switch arrives at a port never seen. The only port awaiting a
// return takes it: its job goes on there and the controller ends in one line. With two awaiting,
// which one came back cannot be told: it is a controller of its own, and the two fail.
TEST_F(StationOnTerminal, WithNoPlaceToldTheOnlyPortAwaitingAReturnTakesTheController) {
  // When every switching controller has left, one comes back at a path of its own.
  class Returns final : public station::Observer {
   public:
    Returns(sim::Bus& bus, std::shared_ptr<Mute> mute, int switching)
        : bus_(bus), mute_(std::move(mute)), switching_(switching) {}
    void OnPortChanged(const station::PortView& v, station::PortEvent event) override {
      if (event != station::PortEvent::kSwitching) return;
      bus_.Detach(v.port);  // the port is the mode-switch interface's path
      if (++switched_ == switching_) returned = bus_.Attach(Upgrade(""), mute_);
    }
    std::string returned;  // station thread; read after the run

   private:
    sim::Bus& bus_;
    std::shared_ptr<Mute> mute_;
    int switching_;
    int switched_ = 0;
  };
  struct Case {
    int switching;
    bool taken;
  };
  for (const Case c : {Case{1, true}, Case{2, false}}) {
    SCOPED_TRACE(c.switching);
    sim::Bus local_bus;
    Jobs local_jobs;
    Settings settings;
    settings.count = 1;
    settings.log = (dir / ("log" + std::to_string(c.switching) + ".jsonl")).string();
    station::Station station(local_bus, settings, local_jobs.Factory());
    Returns returns(local_bus, mute, c.switching);
    station.SetObserver(&returns);
    std::vector<std::string> switch_paths;
    std::thread driver([&] {
      local_jobs.WaitStarted(static_cast<std::size_t>(c.switching));
      for (const std::string& port : local_jobs.Started()) local_jobs.End(port, Switched());
      local_jobs.WaitStarted(static_cast<std::size_t>(c.switching) + 1);
      local_jobs.End(local_jobs.Started().back(), Pass());
    });
    const station::RunEnd end = station.Run([&] {
      for (int i = 0; i < c.switching; ++i)
        switch_paths.push_back(local_bus.Attach(Switch(""), mute));
    });
    driver.join();
    const auto started = local_jobs.Started();
    ASSERT_EQ(started.size(), static_cast<std::size_t>(c.switching) + 1);
    EXPECT_EQ(started.back(), c.taken ? switch_paths.front() : returns.returned);
    EXPECT_EQ(end.passed, 1);
    EXPECT_EQ(end.failed, c.taken ? 0 : 2);
    const auto log = Lines(ReadFile(settings.log));
    ASSERT_EQ(log.size(), static_cast<std::size_t>(c.taken ? 1 : 3));
    if (c.taken) {
      EXPECT_NE(log[0].find("\"switched\":true"), std::string::npos) << log[0];
      EXPECT_NE(log[0].find("\"result\":\"PASS\""), std::string::npos) << log[0];
    }
  }
}

// A failed controller decides the exit status even when the log could not be written.
#ifndef _WIN32
TEST_F(StationOnTerminal, AFailureOutranksAnUnwritableLog) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  Settings settings;
  settings.count = 2;
  settings.log = "/dev/full";
  StationRun station(bus, settings, jobs.Factory(), out, err, false);
  std::thread driver([&] {
    jobs.WaitStarted(2);
    jobs.End("sim-1", Pass());
    jobs.End("sim-2", Fail("no SUCC after Complete: 4 reports read"));
  });
  const int status = station.Run([&] {
    bus.Attach(Upgrade("sim-1"), mute);
    bus.Attach(Upgrade("sim-2"), mute);
  });
  driver.join();
  EXPECT_EQ(status, 1);
}
#endif

// A controller's line is in the log file, whole, as soon as it ended, while the station still
// runs: a station killed a moment later loses nothing that it showed.
// Whoever the station tells that a controller ended finds its line in the log file already, whole:
// nothing is shown as ended that a crash a moment later would lose.
TEST_F(StationOnTerminal, TheLogHoldsAControllersLineBeforeAnyoneIsToldItEnded) {
  class ReadsTheLog final : public station::Observer {
   public:
    explicit ReadsTheLog(std::string log) : log_(std::move(log)) {}
    void OnPortEnded(const station::PortView& v, const station::Record&) override {
      const auto lines = Lines(ReadFile(log_));
      const bool there = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find("\"port\":\"" + v.port + "\"") != std::string::npos && line.back() == '}';
      });
      seen.push_back(v.port + (there ? " in the log" : " missing"));
    }
    std::vector<std::string> seen;  // station thread; read after the run

   private:
    std::string log_;
  };
  Settings settings;
  settings.count = 3;
  settings.log = (dir / "told.jsonl").string();
  station::Station station(bus, settings, jobs.Factory());
  ReadsTheLog observer(settings.log);
  station.SetObserver(&observer);
  std::thread driver([&] {
    jobs.WaitStarted(3);
    jobs.End("sim-2", Fail("no SUCC after Complete: 4 reports read"));
    jobs.End("sim-1", Pass());
    jobs.End("sim-3", Pass());
  });
  station.Run([&] {
    for (const char* port : {"sim-1", "sim-2", "sim-3"}) bus.Attach(Upgrade(port), mute);
  });
  driver.join();
  std::sort(observer.seen.begin(), observer.seen.end());
  EXPECT_EQ(observer.seen,
            (std::vector<std::string>{"sim-1 in the log", "sim-2 in the log", "sim-3 in the log"}));
}

TEST_F(StationOnTerminal, AnEndedControllersLineIsOnDiskWhileTheStationRuns) {
  Settings settings;
  settings.count = 2;
  settings.log = (dir / "log.jsonl").string();
  StationRun station(bus, settings, jobs.Factory(), out, err, false);
  std::string seen;
  std::thread driver([&] {
    jobs.WaitStarted(2);
    jobs.End("sim-1", Pass());
    for (int i = 0; i < 5000 && seen.empty(); ++i) {
      const auto lines = Lines(ReadFile(settings.log));
      if (!lines.empty()) seen = lines[0];
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Read from another handle while sim-2 still runs.
    jobs.End("sim-2", Pass());
  });
  station.Run([&] {
    bus.Attach(Upgrade("sim-1"), mute);
    bus.Attach(Upgrade("sim-2"), mute);
  });
  driver.join();
  EXPECT_NE(seen.find("\"port\":\"sim-1\""), std::string::npos) << seen;
  EXPECT_EQ(seen.back(), '}');
}

}  // namespace
}  // namespace vantor::cli
