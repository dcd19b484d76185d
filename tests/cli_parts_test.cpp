// The parts of vantor-flash behind its command line: options, the read time limit, the wait
// for the controller, recordings that cannot be written, replay files and terminal-safe text.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cli/files.h"
#include "cli/options.h"
#include "cli/read_limit.h"
#include "cli/session.h"
#include "device/discovery.h"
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
  // An explicit --opt=value may look like an option; --help wins over conflicts.
  o = ParseOptions({"--record=-x", "--list", "--help"}, &error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->help);
  EXPECT_EQ(cli::ProgramVersion().empty(), false);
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
    EXPECT_FALSE(MatchesIdentity(c.a, c.c, UPGRADE_VID, UPGRADE_PID));
    EXPECT_FALSE(MatchesIdentity(c.a, c.c, SWITCH_VID, SWITCH_PID));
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

  const std::string big = Write("big.jsonl", std::string(kDeviceLine) + std::string(200, ' '));
  EXPECT_FALSE(cli::LoadReplayFile(big, &error, 100));
  EXPECT_NE(error.find("file too large"), std::string::npos) << error;

  EXPECT_FALSE(cli::LoadReplayFile(dir_.string(), &error));
  EXPECT_NE(error.find("is a directory"), std::string::npos) << error;

  EXPECT_FALSE(cli::LoadReplayFile((dir_ / "missing").string(), &error));
  EXPECT_NE(error.find("missing: "), std::string::npos) << error;

  EXPECT_FALSE(cli::LoadReplayFile(Write("empty.jsonl", ""), &error));
  EXPECT_NE(error.find("no device line"), std::string::npos) << error;

  std::string other = kDeviceLine;
  other.replace(other.find("1477"), 4, "1478");
  EXPECT_FALSE(cli::LoadReplayFile(Write("other.jsonl", other), &error));
  EXPECT_NE(error.find("matches neither identity: product_id 1478"), std::string::npos) << error;

  // A parse error quoting the file's own text carries no control character.
  EXPECT_FALSE(cli::LoadReplayFile(
      Write("esc.jsonl", std::string(kDeviceLine) + "{\"type\":\"\\u001b[2J\"}\n"), &error));
  EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
  EXPECT_NE(error.find("\\x1b[2J"), std::string::npos) << error;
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
  sim::Faults faults;
  faults.silent_after_writes = 1000;
  faults.when_starved = sim::Faults::Starved::kWait;
  auto controller = std::make_shared<sim::SimController>(bus_, sim::Identity::kUpgrade, faults);
  controller->Plug();
  cli::ReadLimitBackend limited(bus_, std::chrono::milliseconds(100));
  CDownloader downloader(limited, g_TestFirmwareImage.bytes);
  ASSERT_TRUE(vantor::Open(downloader));
  FirmwareVersion v{};
  EXPECT_FALSE(downloader.Download(false, v));
  EXPECT_TRUE(limited.Expired());
}

TEST_F(JobTest, AnAnsweringControllerNeverMeetsTheReadLimit) {
  auto controller = std::make_shared<sim::SimController>(bus_, sim::Identity::kUpgrade);
  controller->Plug();
  cli::ReadLimitBackend limited(bus_, std::chrono::milliseconds(2000));
  CDownloader downloader(limited, g_TestFirmwareImage.bytes);
  ASSERT_TRUE(vantor::Open(downloader));
  FirmwareVersion v{};
  EXPECT_TRUE(downloader.Download(false, v));
  EXPECT_FALSE(limited.Expired());
}

class Waiting : public ::testing::Test {
 protected:
  Waiting() : out_(std::tmpfile()), console_(out_, false) {}
  ~Waiting() override { std::fclose(out_); }
  std::FILE* out_;
  platform::hid::sim::Bus bus_;
  cli::Console console_;
  cli::Session session_;
  using End = cli::Session::WaitEnd;
  static cli::Session::Deadline In(int ms) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  }
};

TEST_F(Waiting, EndsAtTheDeadlineWhenNothingArrives) {
  EXPECT_EQ(session_.WaitForController(bus_, console_, nullptr, false, true, In(50)),
            End::kTimedOut);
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
  EXPECT_EQ(session_.WaitForController(bus_, console_, nullptr, true, false, In(50)),
            End::kTimedOut);
  auto up = std::make_shared<sim::SimController>(bus_, sim::Identity::kUpgrade);
  EXPECT_EQ(session_.WaitForController(
                bus_, console_, [&] { up->Plug(); }, true, false, In(5000)),
            End::kPresent);
}

}  // namespace
}  // namespace vantor::test
