// The command line of vantor-flash: its options, the exit status of each way a run ends, and
// the text of outside origin made safe for the terminal.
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
#include "platform/hid/read_limit.h"
#include "platform/hid/record.h"
#include "station/station.h"
#include "tests/test_support.h"

namespace vantor::test {
namespace {

using cli::Options;
using cli::ParseOptions;
namespace fs = std::filesystem;

// Each row is a command line that must be refused: the result has to test false and the error has
// to carry the row's message. A row fails if either is missing, so a refusal with the wrong reason
// does not pass.
TEST(FlashOptions, UsageErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    // Only a part of the error, found by substring search. The words around it may change freely,
    // and "above 0" serves four different bad time-outs: zero, negative, with a unit, and not a
    // number.
    std::string message;
  };
  // How a value is written decides which check it meets. In "--count -3" the second argument
  // starts with a dash and counts as an option, so the value is missing; in "--timeout=-2" the
  // value is taken as it stands and fails the range check. An empty value, as in "--replay=",
  // counts as missing too.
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
    // A fresh string for each row, so that a message left by the row before cannot satisfy the
    // search.
    std::string error;
    // The label is the first argument, so a row needs at least one. Many rows share "--station" as
    // their label; the error printed below tells those apart.
    EXPECT_FALSE(ParseOptions(c.args, &error)) << c.args[0];
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(FlashOptions, ValuesAndForms) {
  std::string error;
  // A value may follow "=" or come as the next argument, and one argument can set two fields:
  // "--simulate=switch" turns on both simulate and simulate_switch.
  auto o =
      ParseOptions({"--simulate=switch", "--record=out.jsonl", "--timeout", "2.5", "-v"}, &error);
  // Asserted, not just expected: the lines below read through o, which is only valid when parsing
  // succeeded.
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->simulate && o->simulate_switch && o->verbose);
  EXPECT_EQ(o->record, "out.jsonl");
  // The time-out keeps its fraction, unlike --jobs, where 2.5 is refused.
  EXPECT_DOUBLE_EQ(o->timeout_s, 2.5);
  EXPECT_FALSE(o->station);
  // An explicit --opt=value may look like an option.
  o = ParseOptions({"--record=-x", "--path=/dev/hidraw3"}, &error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->record, "-x");
  EXPECT_EQ(o->path, "/dev/hidraw3");
  // --help wins over conflicts.
  o = ParseOptions({"--record=-x", "--list", "--help"}, &error);
  // Without --help, --list together with --record is a usage error, as the table above shows. Help
  // must still be reachable from such a command line.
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
  // After --station the value of --simulate is a number of controllers, so 8 goes to
  // simulate_count and the kind of controller stays unset.
  EXPECT_FALSE(o->simulate_switch);
  EXPECT_EQ(o->simulate_count, 8);
  EXPECT_EQ(o->jobs, 3);
  EXPECT_EQ(o->count, 12);
  EXPECT_EQ(o->log, "run.jsonl");
  EXPECT_EQ(o->record_dir, "recordings");
  EXPECT_DOUBLE_EQ(o->timeout_s, 30);
  // The bounds themselves are accepted.
  o = ParseOptions({"--station", "--simulate=128", "--jobs=1", "--count", "1000000"}, &error);
  // One end of each range: the highest for --simulate and --count, the lowest for --jobs. Values
  // just outside, such as --jobs 0 and --count=1000001, are in the table of errors.
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->simulate_count, 128);
  EXPECT_EQ(o->jobs, 1);
  EXPECT_EQ(o->count, 1000000);
  // Without --simulate: real controllers, no cap, no end.
  o = ParseOptions({"--station"}, &error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->station);
  EXPECT_FALSE(o->simulate);
  // Zero means "not given" in these three fields. It cannot be confused with a value the user
  // typed, because each range starts at 1.
  EXPECT_EQ(o->simulate_count, 0);
  EXPECT_EQ(o->jobs, 0);
  EXPECT_EQ(o->count, 0);
}

// What the programs return for each way a run can end: the statuses written out as the help and
// the man page give them, for one controller and for a station alike.
TEST(ExitStatus, EachEndHasItsStatus) {
  struct Case {
    const char* name;
    int passed, failed;
    bool cancelled, timed_out, log_failed, recording_failed;
    // Handed to ExitStatus beside the RunEnd, with 0 for no signal known. The status is 128 plus
    // the signal, so 2 gives 130 and 15 gives 143; a cancelled run with signal 0 gives 130 as
    // well.
    int signal;
    int status;
  };
  // The rows fix which end wins when several apply. Cancelling beats a failure (one passed, one
  // failed, signal 15: 143), and a failure beats a lost log or recording. Status 4 needs a pass
  // and no failure. With nothing ended, signal 2 gives 130, unless the run timed out, which gives
  // 3.
  const Case cases[] = {
      {"passed", 1, 0, false, false, false, false, 0, 0},
      {"failed", 0, 1, false, false, false, false, 0, 1},
      {"none could be opened", 0, 0, false, false, false, false, 0, 3},
      {"none arrived within the time-out", 0, 0, false, true, false, false, 0, 3},
      {"passed, recording lost", 1, 0, false, false, false, true, 0, 4},
      {"passed, log incomplete", 3, 0, false, false, true, false, 0, 4},
      // A failure stays a failure when its recording or the log was lost too.
      {"failed, recording lost", 0, 1, false, false, false, true, 0, 1},
      {"one of three failed, log incomplete", 2, 1, false, false, true, false, 0, 1},
      {"none opened, recording lost", 0, 0, false, false, false, true, 0, 3},
      {"cancelled by Ctrl-C", 0, 0, true, false, false, false, 2, 130},
      {"cancelled by termination", 1, 1, true, false, false, false, 15, 143},
      {"cancelled, no signal known", 0, 0, true, false, false, false, 0, 130},
      {"cancelled, recording lost", 0, 0, true, false, false, true, 2, 130},
      // Ctrl-C before any controller ended: stopped, not "none found".
      {"stopped before any ended", 0, 0, false, false, false, false, 2, 130},
      {"timed out after a Ctrl-C", 0, 0, false, true, false, false, 2, 3},
  };
  for (const Case& c : cases) {
    station::RunEnd end;
    end.passed = c.passed;
    end.failed = c.failed;
    end.cancelled = c.cancelled;
    end.timed_out = c.timed_out;
    end.log_failed = c.log_failed;
    end.recording_failed = c.recording_failed;
    EXPECT_EQ(station::ExitStatus(end, c.signal), c.status) << c.name;
  }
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
      // Characters that reorder or hide text: a right-to-left override, a zero-width space.
      {"port\xe2\x80\xae"
       "1-2",
       "port\\u202e1-2"},
      {"a\xe2\x80\x8b"
       "b\xe2\x81\xa6"
       "c",
       "a\\u200bb\\u2066c"},
  };
  // Compared whole, so a character dropped or escaped without need fails as well.
  for (const auto& [in, out] : cases) EXPECT_EQ(cli::Printable(in), out);
}

}  // namespace
}  // namespace vantor::test
