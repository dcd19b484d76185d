// The parts of vantor-flash behind its command line: options, the read time limit, the wait
// for the controller, recordings that cannot be written, replay files and terminal-safe text.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/files.h"
#include "cli/options.h"
#include "cli/session.h"
#include "cli/trace.h"
#include "device/discovery.h"
#include "platform/hid/read_limit.h"
#include "platform/hid/record.h"
#include "tests/test_support.h"

namespace vantor::test {
namespace {

using cli::Options;
using cli::ParseOptions;
namespace fs = std::filesystem;

TEST(FlashOptions, UsageErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--replay", "a", "--replay", "b"}, "--replay is given twice"},
      {{"--record", "--simulate"}, "--record needs a file name, not the option --simulate"},
      {{"--replay"}, "--replay needs a file name"},
      {{"--replay="}, "--replay needs a file name"},
      {{"--list", "--record", "x"}, "--list records nothing"},
      {{"--list", "--version-only"}, "--list runs no job"},
      {{"--list", "--timeout", "3"}, "--list waits for nothing"},
      {{"--simulate", "--replay", "x"}, "exclude each other"},
      {{"--simulate=other"}, "upgrade or switch"},
      {{"--timeout", "0"}, "above 0"},
      {{"--timeout=-2"}, "above 0"},
      {{"--timeout", "5s"}, "above 0"},
      {{"--timeout", "nan"}, "above 0"},
      {{"--list=yes"}, "--list takes no value"},
      {{"stray"}, "unexpected argument stray"},
      {{"--path"}, "--path needs an interface path"},
      {{"--list", "--path", "/dev/hidraw0"}, "--list shows every interface: leave out --path"},
      // The station's options: values checked, and only with --station.
      {{"--station", "--jobs", "0"}, "--jobs 0: a whole number from 1 to 128 expected"},
      {{"--station", "--jobs=129"}, "--jobs 129: a whole number from 1 to 128 expected"},
      {{"--station", "--jobs", "2.5"}, "--jobs 2.5: a whole number from 1 to 128 expected"},
      {{"--station", "--count", "-3"}, "--count needs a number, not the option -3"},
      {{"--station", "--count", "+3"}, "--count +3: a whole number from 1 to 1000000 expected"},
      {{"--station", "--count=1000001"}, "--count 1000001: a whole number from 1 to 1000000"},
      {{"--station", "--log"}, "--log needs a file name"},
      {{"--station", "--record-dir", "--jobs", "2"}, "--record-dir needs a directory, not"},
      {{"--station", "--simulate=0"}, "--simulate=0: a number of controllers from 1 to 128"},
      {{"--station", "--simulate=200"}, "--simulate=200: a number of controllers from 1 to 128"},
      {{"--station", "--simulate=3x"}, "--simulate=3x: a number of controllers from 1 to 128"},
      {{"--station", "--simulate"}, "--station --simulate needs the number of controllers"},
      {{"--station", "--simulate=switch"}, "--station --simulate needs the number of controllers"},
      {{"--simulate=8"}, "--simulate=8 needs --station (one simulated controller: --simulate)"},
      {{"--jobs", "4"}, "--jobs needs --station"},
      {{"--simulate", "--count", "4"}, "--count needs --station"},
      {{"--log", "x.jsonl"}, "--log needs --station"},
      {{"--record-dir", "d"}, "--record-dir needs --station"},
      {{"--station", "--list"}, "--list runs no job: leave out --station"},
      {{"--station", "--replay", "x"}, "--station runs no recording"},
      {{"--station", "--record", "x"}, "use --record-dir DIR, not --record"},
      {{"--station", "--version-only"}, "--station upgrades: leave out --version-only"},
      {{"--station", "--path", "p"}, "--station takes every controller: leave out --path"},
      {{"--station=yes"}, "--station takes no value"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseOptions(c.args, &error)) << c.args[0];
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(FlashOptions, ValuesAndForms) {
  std::string error;
  auto o =
      ParseOptions({"--simulate=switch", "--record=out.jsonl", "--timeout", "2.5", "-v"}, &error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->simulate && o->simulate_switch && o->verbose);
  EXPECT_EQ(o->record, "out.jsonl");
  EXPECT_DOUBLE_EQ(o->timeout_s, 2.5);
  EXPECT_FALSE(o->station);
  // An explicit --opt=value may look like an option.
  o = ParseOptions({"--record=-x", "--path=/dev/hidraw3"}, &error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->record, "-x");
  EXPECT_EQ(o->path, "/dev/hidraw3");
  // --help wins over conflicts.
  o = ParseOptions({"--record=-x", "--list", "--help"}, &error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->help);
  EXPECT_EQ(cli::ProgramVersion().empty(), false);
}

TEST(FlashOptions, TheStationsOptions) {
  std::string error;
  auto o = ParseOptions({"--station", "--simulate=8", "--jobs", "3", "--count=12", "--log",
                         "run.jsonl", "--record-dir", "recordings", "--timeout", "30", "-v"},
                        &error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->station && o->simulate && o->verbose);
  EXPECT_FALSE(o->simulate_switch);
  EXPECT_EQ(o->simulate_count, 8);
  EXPECT_EQ(o->jobs, 3);
  EXPECT_EQ(o->count, 12);
  EXPECT_EQ(o->log, "run.jsonl");
  EXPECT_EQ(o->record_dir, "recordings");
  EXPECT_DOUBLE_EQ(o->timeout_s, 30);
  // The bounds themselves are accepted.
  o = ParseOptions({"--station", "--simulate=128", "--jobs=1", "--count", "1000000"}, &error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->simulate_count, 128);
  EXPECT_EQ(o->jobs, 1);
  EXPECT_EQ(o->count, 1000000);
  // Without --simulate: real controllers, no cap, no end.
  o = ParseOptions({"--station"}, &error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->station);
  EXPECT_FALSE(o->simulate);
  EXPECT_EQ(o->simulate_count, 0);
  EXPECT_EQ(o->jobs, 0);
  EXPECT_EQ(o->count, 0);
}

// What main returns for each way a run can end: the statuses written out as the help and the
// man page give them.
TEST(FlashExitStatus, EachEndHasItsStatus) {
  using cli::JobEnd;
  struct Case {
    cli::RunEnd end;
    int status;
  };
  const Case cases[] = {
      {{JobEnd::kPass, 0, false}, 0},
      {{JobEnd::kFail, 0, false}, 1},
      {{JobEnd::kNoDevice, 0, false}, 3},
      {{JobEnd::kPass, 0, true}, 4},
      // A failed job stays a failure when its recording was lost too.
      {{JobEnd::kFail, 0, true}, 1},
      {{JobEnd::kNoDevice, 0, true}, 3},
      {{JobEnd::kCancelled, 2, false}, 130},
      {{JobEnd::kCancelled, 15, false}, 143},
      {{JobEnd::kCancelled, 2, true}, 130},
      // A run that ends after the switch and before the upgrade did not upgrade anything.
      {{JobEnd::kSwitched, 0, false}, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cli::ExitStatus(c.end), c.status)
        << "job end " << static_cast<int>(c.end.job) << ", signal " << c.end.signal
        << ", recording lost " << c.end.recording_lost;
}

TEST(Printable, ControlCharactersAndBrokenUtf8AreEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain /dev/hidraw0", "plain /dev/hidraw0"},
      {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
      {"a\r\nb\x7f", "a\\x0d\\x0ab\\x7f"},
      {"\xc2\x9b"
       "31m",
       "\\xc2\\x9b31m"},  // C1 CSI written in UTF-8
      {"\x9b"
       "31m",
       "\\x9b31m"},                                                          // a lone C1 byte
      {"\xc3\xa9t\xc3\xa9 \xe6\x89\x8b", "\xc3\xa9t\xc3\xa9 \xe6\x89\x8b"},  // text stays
      {"\xe6\x89", "\\xe6\\x89"},                                            // cut short
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                                   // a surrogate
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(cli::Printable(in), out);
}

TEST(IdentityMismatch, NamesTheFieldThatDiffers) {
  using platform::hid::Attributes;
  using platform::hid::Caps;
  const Attributes up{0x1D79, 0x05C5, 0};
  const Caps up_caps{0x01, 0x0C, 65, 65, 0};
  const Attributes sw{0x0738, 0x2217, 0};
  const Caps sw_caps{0x05, 0x01, 32, 32, 0};
  EXPECT_EQ(IdentityMismatch(up, up_caps), "");
  EXPECT_EQ(IdentityMismatch(sw, sw_caps), "");
  struct Case {
    Attributes a;
    Caps c;
    std::string message;
  };
  const Case cases[] = {
      {{0x1234, 0x05C5, 0}, up_caps, "vendor_id 4660 is neither"},
      {{0x1D79, 0x05C6, 0}, up_caps, "product_id 1478 differs from the upgrade identity's 1477"},
      {up, {0x01, 0x0D, 65, 65, 0}, "usage_page 13 differs"},
      {up, {0x02, 0x0C, 65, 65, 0}, "usage 2 differs"},
      {up, {0x01, 0x0C, 64, 65, 0}, "input_report_length 64 differs"},
      {{0x0738, 0x2218, 0}, sw_caps, "product_id 8728 differs from the mode-switch identity's"},
      {sw, {0x05, 0x01, 32, 65, 0}, "output_report_length 65 differs"},
  };
  for (const Case& c : cases) {
    const std::string why = IdentityMismatch(c.a, c.c);
    EXPECT_NE(why.find(c.message), std::string::npos) << why;
    // Whatever the mismatch says, the identity rule agrees that nothing matches.
    EXPECT_FALSE(MatchesIdentity(c.a, c.c, Identity::kUpgrade));
    EXPECT_FALSE(MatchesIdentity(c.a, c.c, Identity::kSwitch));
  }
}

class ReplayFiles : public ::testing::Test {
 protected:
  ReplayFiles() {
    dir_ =
        fs::temp_directory_path() /
        ("vantor-cli-parts-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  ~ReplayFiles() override { fs::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  fs::path dir_;
};

constexpr const char* kDeviceLine =
    "{\"type\":\"device\",\"path\":\"p\",\"vendor_id\":7545,\"product_id\":1477,\"usage_page\":12,"
    "\"usage\":1,\"input_report_length\":65,\"output_report_length\":65}\n";

TEST_F(ReplayFiles, RefusedWithTheReason) {
  std::string error;
  EXPECT_TRUE(cli::LoadReplayFile(Write("ok.jsonl", kDeviceLine), &error)) << error;

  std::string other = kDeviceLine;
  other.replace(other.find("1477"), 4, "1478");
  struct Case {
    std::string path;
    std::size_t max_bytes;
    std::string message;  // part of the error
  };
  const Case cases[] = {
      {Write("big.jsonl", std::string(kDeviceLine) + std::string(200, ' ')), 100, "file too large"},
      {dir_.string(), cli::kMaxReplayBytes, "is a directory"},
      {(dir_ / "missing").string(), cli::kMaxReplayBytes, "missing: "},
      {Write("empty.jsonl", ""), cli::kMaxReplayBytes, "no device line"},
      {Write("other.jsonl", other), cli::kMaxReplayBytes,
       "matches neither identity: product_id 1478"},
      // A parse error quoting the file's own text carries no control character.
      {Write("esc.jsonl", std::string(kDeviceLine) + "{\"type\":\"\\u001b[2J\"}\n"),
       cli::kMaxReplayBytes, "\\x1b[2J"},
  };
  for (const Case& c : cases) {
    error.clear();
    EXPECT_FALSE(cli::LoadReplayFile(c.path, &error, c.max_bytes)) << c.path;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
  }
}

TEST_F(ReplayFiles, SameFileSeesThroughSpellingsAndLinks) {
  const std::string a = Write("a.jsonl", kDeviceLine);
  EXPECT_TRUE(cli::SameFile(a, (dir_ / "." / "a.jsonl").string()));
  fs::create_hard_link(a, dir_ / "hard.jsonl");
  EXPECT_TRUE(cli::SameFile(a, (dir_ / "hard.jsonl").string()));
  // Symbolic links need a privilege on Windows (and are missing under Wine): checked where they
  // can be made.
  std::error_code no_links;
  fs::create_symlink(a, dir_ / "soft.jsonl", no_links);
  if (!no_links) {
    EXPECT_TRUE(cli::SameFile((dir_ / "soft.jsonl").string(), a));
  }
  EXPECT_FALSE(cli::SameFile(a, Write("b.jsonl", kDeviceLine)));
  // A file that does not exist yet is the same as itself, spelled otherwise.
  EXPECT_TRUE(
      cli::SameFile((dir_ / "new.jsonl").string(), (dir_ / "x" / ".." / "new.jsonl").string()));
}

// A recording whose file cannot take the lines says why; the job goes on regardless.
TEST_F(JobTest, ARecordingThatCannotBeWrittenSaysWhy) {
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (!full) GTEST_SKIP() << "no /dev/full here";
  auto controller = std::make_shared<sim::SimController>(bus_, sim::Identity::kUpgrade);
  controller->Plug();
  platform::hid::RecordingBackend recorder(bus_, full);
  CDownloader downloader(recorder, g_TestFirmwareImage.bytes);
  ASSERT_TRUE(vantor::Open(downloader));
  FirmwareVersion v{};
  EXPECT_TRUE(downloader.Download(false, v));
  EXPECT_EQ(recorder.failure(), "No space left on device");
  std::fclose(full);
}

// A read that gets nothing for the limit is cut off: the job fails, and Expired says why.
TEST_F(JobTest, ASilentControllerEndsTheJobAfterTheReadLimit) {
  bus_.SetSilentReadLimit(0);  // the read waits, as on a real device without a time-out
  sim::Faults faults;
  faults.silent_after_writes = 1000;
  faults.when_starved = sim::Faults::Starved::kWait;
  auto controller = std::make_shared<sim::SimController>(bus_, sim::Identity::kUpgrade, faults);
  controller->Plug();
  platform::hid::ReadLimitBackend limited(bus_, std::chrono::milliseconds(100));
  CDownloader downloader(limited, g_TestFirmwareImage.bytes);
  ASSERT_TRUE(vantor::Open(downloader));
  FirmwareVersion v{};
  EXPECT_FALSE(downloader.Download(false, v));
  EXPECT_TRUE(limited.Expired());
}

TEST_F(JobTest, AnAnsweringControllerNeverMeetsTheReadLimit) {
  auto controller = std::make_shared<sim::SimController>(bus_, sim::Identity::kUpgrade);
  controller->Plug();
  platform::hid::ReadLimitBackend limited(bus_, std::chrono::milliseconds(2000));
  CDownloader downloader(limited, g_TestFirmwareImage.bytes);
  ASSERT_TRUE(vantor::Open(downloader));
  FirmwareVersion v{};
  EXPECT_TRUE(downloader.Download(false, v));
  EXPECT_FALSE(limited.Expired());
}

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

// The progress of a whole job ends at 100 %, in plain lines as on a terminal, and a bar never
// runs past the terminal's width.
class Progress : public ::testing::Test {
 protected:
  Progress() {
    job_.nProgress = 42;
    job_.strProgress.Set("42%");
  }
  // Runs the progress of a job that went through, and returns what was written.
  std::string Run(bool terminal, int columns) {
    std::FILE* out = std::tmpfile();
    {
      cli::Console console(out, terminal, [columns] { return columns; });
      console.StartProgress(job_);
      console.StopProgress(true);
    }
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    std::fclose(out);
    return text;
  }
  Job job_;
};

TEST_F(Progress, PlainLinesCarryNoControlSequenceAndEndAt100) {
  const std::string text = Run(false, 0);
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos) << text;
  // The refresh may or may not have drawn 42 % before the end.
  EXPECT_TRUE(text == "progress: 42%\nprogress: 100%\n" || text == "progress: 100%\n") << text;
}

TEST_F(Progress, TheBarFitsTheTerminal) {
  struct Case {
    int columns;
    std::string last;  // the last redraw
  };
  const Case cases[] = {
      {80, "\r\x1b[K[########################################] 100%\n"},
      {30, "\r\x1b[K[######################] 100%\n"},                   // 28 columns of 30
      {18, "\r\x1b[K[##########] 100%\n"},                               // the narrowest bar
      {17, "\r\x1b[K100%\n"},                                            // too narrow for a bar
      {0, "\r\x1b[K[########################################] 100%\n"},  // unknown: 80
  };
  for (const Case& c : cases) {
    const std::string text = Run(true, c.columns);
    const std::size_t last = text.rfind('\r');
    ASSERT_NE(last, std::string::npos) << text;
    EXPECT_EQ(text.substr(last), c.last) << c.columns << " columns";
  }
}

// -v tells the steps of a whole job: the interface looked at and opened, each command, each
// reply, the versions read, and the image data as one line.
TEST_F(JobTest, TheTraceTellsEachStepOfAJob) {
  auto controller = std::make_shared<sim::SimController>(bus_, sim::Identity::kUpgrade);
  controller->Plug();
  std::vector<std::string> lines;
  std::mutex mutex;
  {
    cli::TraceBackend trace(bus_, [&](const std::string& line) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
    });
    CDownloader downloader(trace, g_TestFirmwareImage.bytes);
    ASSERT_TRUE(vantor::Open(downloader));
    FirmwareVersion v{};
    EXPECT_TRUE(downloader.Download(false, v));
    downloader.Close();
  }
  const std::string path =
      "\\\\?\\HID#VID_1D79&PID_05C5#SIM&0#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  const std::vector<std::string> expected{
      "looked at " + path + ": 1d79:05c5, usage 000c:0001, input 65, output 65",
      "opened " + path,
      "sent Get Version",
      "read Ver: version 0403.0201",
      "sent Begin Download",
      "read OK",
      "sent the start of the transfer",
      "sent image data (2254 reports)",
      "sent Complete",
      "read SUCC",
      "sent ReadBack",
      "read checksums",
      "sent ReadBack",
      "read checksums",
      "sent ReadBack",
      "read checksums",
      "sent Get Version",
      "read Ver: version 0807.0605",
      "sent FileIsOK",
      "closed " + path,
  };
  EXPECT_EQ(lines, expected);
}

// An interface that will not open: the message names each refusal with the system's words, and
// gives the hint on access where the system has one and access was denied.
TEST(OpenFailure, NamesEveryRefusalAndTheHintOnAccess) {
  class Refusing final : public platform::hid::Backend {
   public:
    std::optional<std::vector<std::string>> ListInterfaces() override {
      return std::vector<std::string>{"/dev/hidraw4", "/dev/hidraw7", "/dev/hidraw9"};
    }
    std::unique_ptr<platform::hid::Handle> Open(const std::string& path,
                                                platform::hid::OpenFailure* why) override {
      if (path == "/dev/hidraw4")
        *why = {platform::hid::OpenError::kGone, "no such device: /dev/hidraw4"};
      else if (path == "/dev/hidraw7")
        *why = {platform::hid::OpenError::kAccessDenied, "permission denied: /dev/hidraw7"};
      else
        *why = {platform::hid::OpenError::kOther, ""};  // no reason given: not listed
      return nullptr;
    }
    std::unique_ptr<platform::hid::Watch> WatchChanges(platform::hid::ChangeCallback,
                                                       std::string*) override {
      return nullptr;
    }
  } refusing;
  const std::string text = cli::OpenFailureText(refusing, "Please check device: Can't open device");
  const std::string reasons =
      "Please check device: Can't open device\n"
      "    no such device: /dev/hidraw4\n"
      "    permission denied: /dev/hidraw7";
#ifdef _WIN32
  EXPECT_EQ(text, reasons);  // Windows: no setting of ours grants access
#else
  EXPECT_EQ(text, reasons +
                      "\nSome HID devices refused access. If the controller is one of them, give "
                      "your user\n"
                      "access with the udev rule that comes with this tool, then reconnect the "
                      "controller:\n"
                      "    sudo cp 70-vantor.rules /etc/udev/rules.d/   (installed with the tool "
                      "in\n"
                      "        <prefix>/lib/udev/rules.d; not needed when installed to /usr)\n"
                      "    sudo udevadm control --reload-rules && sudo udevadm trigger");
#endif
}

}  // namespace
}  // namespace vantor::test
