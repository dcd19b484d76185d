// The command line of the station window's programs: the station's options take the same values
// and are refused in the same words as vantor-flash --station's; --help prints the usage; a
// usage error is told on standard error and, for a program nobody reads the standard error of,
// in a message box.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/options.h"
#include "platform/ui/headless/headless.h"
#include "station/options.h"
#include "ui/station/station_app.h"

namespace vantor::test {
namespace {

namespace pui = platform::ui;
using ui::ParseStationArgs;
using ui::StationArgs;

// What the window programs and vantor-flash --station say of `args`; empty when they take them.
std::string StationError(const std::vector<std::string>& args, bool demo) {
  // The error text counts just when the parse gives no value, so an accepted command line yields
  // an empty string. A test that compares with a message therefore fails both on other words and
  // on arguments that were taken.
  std::string error;
  return ParseStationArgs(args, demo, &error) ? std::string() : error;
}
std::string FlashStationError(std::vector<std::string> args) {
  // With --station put in front, the same argument list can go to both parsers. The list is a
  // copy, so the caller can still pass its own to StationError.
  args.insert(args.begin(), "--station");
  std::string error;
  return cli::ParseOptions(args, &error) ? std::string() : error;
}

// The text written to `file` so far.
std::string Contents(std::FILE* file) {
  // The stream was last written to, and C asks for a flush or a seek before it is read. The rewind
  // then makes the read start at the first byte.
  std::fflush(file);
  std::rewind(file);
  std::string text;
  // Longer texts come in pieces until fread gives 0: 1100 bytes arrive as 512, 512 and 76.
  char buf[512];
  while (const std::size_t n = std::fread(buf, 1, sizeof buf, file)) text.append(buf, n);
  return text;
}

TEST(StationOptions, TheStationsOptionsAreRefusedAsVantorFlashRefusesThem) {
  // Each message is the whole text. Values are quoted after a space even when given with '=', as
  // in --jobs=129. -3 is taken for an option, so --count lacks its value; +3 gets as far as the
  // range check and fails there.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--jobs", "0"}, "--jobs 0: a whole number from 1 to 128 expected"},
      {{"--jobs=129"}, "--jobs 129: a whole number from 1 to 128 expected"},
      {{"--jobs", "2.5"}, "--jobs 2.5: a whole number from 1 to 128 expected"},
      {{"--count", "-3"}, "--count needs a number, not the option -3"},
      {{"--count", "+3"}, "--count +3: a whole number from 1 to 1000000 expected"},
      {{"--count=1000001"}, "--count 1000001: a whole number from 1 to 1000000 expected"},
      {{"--timeout", "0"}, "--timeout 0: a number of seconds above 0 expected"},
      {{"--timeout=nan"}, "--timeout nan: a number of seconds above 0 expected"},
      {{"--timeout", "31536001"}, "--timeout 31536001: a number of seconds above 0 expected"},
      {{"--timeout"}, "--timeout needs a number of seconds"},
      {{"--log"}, "--log needs a file name"},
      {{"--log="}, "--log needs a file name"},
      {{"--jobs", "2", "--jobs", "3"}, "--jobs is given twice"},
      {{"--count=yes"}, "--count yes: a whole number from 1 to 1000000 expected"},
      {{"--bogus"}, "unknown option --bogus"},
      {{"stray"}, "unexpected argument stray"},
  };
  // Each list goes through three parses, so a change of wording in one parser breaks the test
  // until the other has it too.
  for (const auto& [args, message] : cases) {
    EXPECT_EQ(FlashStationError(args), message) << args[0];
    EXPECT_EQ(StationError(args, false), message) << args[0];
    EXPECT_EQ(StationError(args, true), message) << args[0];
  }
  // The demo's --simulate=N as vantor-flash --station's.
  for (const std::string arg : {"--simulate=0", "--simulate=129", "--simulate=3x"}) {
    // Equality alone would also hold if both parsers took the value, as both strings would be
    // empty. The search for the wording below rules that out.
    EXPECT_EQ(StationError({arg}, true), FlashStationError({arg})) << arg;
    EXPECT_NE(StationError({arg}, true).find("a number of controllers from 1 to 128"),
              std::string::npos);
  }
}

TEST(StationOptions, TheWindowsOwnOptionsAreRefusedWithTheReason) {
  struct Case {
    std::vector<std::string> args;
    // Chooses whose options are parsed: --simulate=4 and --screenshot are refused here because
    // this is false.
    bool demo;
    // The start of the expected error, not all of it: the last case stops before the name of the
    // option that stood where the file name belongs.
    std::string message;
  };
  const Case cases[] = {
      {{"--slots", "0"}, false, "--slots 0: a whole number from 1 to 128 expected"},
      {{"--slots=129"}, true, "--slots 129: a whole number from 1 to 128 expected"},
      {{"--labels"}, false, "--labels needs a file name"},
      {{"--simulate=4"}, false, "--simulate is the demo's (vantor-station-demo)"},
      {{"--simulate"}, true, "--simulate needs the number of controllers: --simulate=N"},
      {{"--screenshot", "x.png"}, false, "unknown option --screenshot"},
      {{"--measure=yes"}, true, "--measure takes no value"},
      {{"--help=yes"}, false, "--help takes no value"},
      {{"--size", "99x600"}, true, "--size 99x600: WIDTHxHEIGHT in pixels from 100 to 16384 each"},
      {{"--size", "800x"}, true, "--size 800x: WIDTHxHEIGHT in pixels from 100 to 16384 each"},
      {{"--size", "800"}, true, "--size 800: WIDTHxHEIGHT in pixels from 100 to 16384 each"},
      {{"--screenshot", "--measure"}, true, "--screenshot needs a file name, not the option"},
  };
  for (const Case& c : cases) {
    const std::string error = StationError(c.args, c.demo);
    // rfind from position 0 can match at the very start and nowhere else, so 0 means "begins
    // with". An accepted command line gives an empty error and fails, since no message in the list
    // is empty.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.args[0] << ": " << error;
  }
}

TEST(StationOptions, TheLimitsAreTheStations) {
  std::string error;
  // The bounds themselves, a batch of 100 units, and seconds that are not whole.
  std::optional<StationArgs> a =
      ParseStationArgs({"--jobs", "128", "--count=1000000", "--timeout", "0.5", "--slots", "128",
                        "--log", "run.jsonl", "--labels=bench.txt"},
                       false, &error);
  ASSERT_TRUE(a) << error;
  // Compared with the station's own constants, so a limit changed there but not in these arguments
  // shows up. 129 and 1000001 are refused in the first test, which pins both bounds from above.
  EXPECT_EQ(a->jobs, station::kMaxControllers);
  EXPECT_EQ(a->count, station::kMaxCount);
  EXPECT_DOUBLE_EQ(a->timeout_s, 0.5);
  EXPECT_EQ(a->slots, 128);
  EXPECT_EQ(a->log, "run.jsonl");
  EXPECT_EQ(a->labels, "bench.txt");
  EXPECT_FALSE(a->help);
  a = ParseStationArgs({"--count", "100", "--jobs=1", "--timeout=31536000"}, false, &error);
  ASSERT_TRUE(a) << error;
  EXPECT_EQ(a->count, 100);
  EXPECT_EQ(a->jobs, 1);
  // The longest timeout is taken as it is; one second more, 31536001, is refused in the first
  // test.
  EXPECT_DOUBLE_EQ(a->timeout_s, station::kMaxTimeoutS);
  // The demo's own.
  a = ParseStationArgs({"--simulate=128", "--size", "800x600", "--screenshot", "C:\\out\\s.bmp",
                        "--measure", "--close-when-done", "-h"},
                       true, &error);
  ASSERT_TRUE(a) << error;
  EXPECT_EQ(a->simulate, 128);
  EXPECT_EQ(a->width, 800);
  EXPECT_EQ(a->height, 600);
  EXPECT_EQ(a->screenshot, "C:\\out\\s.bmp");
  EXPECT_TRUE(a->measure && a->close_when_done && a->help);
  // Nothing given: no cap, no end, the demo's eight controllers.
  a = ParseStationArgs({}, true, &error);
  ASSERT_TRUE(a) << error;
  // 0 stands for "not given" in jobs, count, timeout_s and slots. It can't be mistaken for a value
  // from the user, because the parser refuses 0 for each of these options.
  EXPECT_EQ(a->jobs, 0);
  EXPECT_EQ(a->count, 0);
  EXPECT_EQ(a->timeout_s, 0);
  EXPECT_EQ(a->simulate, ui::kDemoControllers);
  EXPECT_EQ(a->slots, 0);
}

TEST(StationOptions, TheStationsRowsAreVantorFlashsWithItsCondition) {
  for (const bool demo : {false, true}) {
    for (const platform::process::OptionRow& row : ui::StationOptionTable(demo)) {
      for (const cli::OptionRow& flash : cli::OptionTable()) {
        // Rows are paired by name, and three shared names are left out of the comparison. A
        // station row without a namesake in the other table, such as --slots, passes unnoticed.
        if (flash.name != row.name || flash.name == "--timeout" || flash.name == "--simulate" ||
            flash.name == "--help")
          continue;
        EXPECT_EQ(flash.value, row.value) << row.name;
        EXPECT_EQ(flash.completion, row.completion) << row.name;
        // Changing a help text in one table means changing it in the other: the texts must be
        // equal once "with --station: " is put in front of the station's.
        EXPECT_EQ(std::string(flash.help), "with --station: " + std::string(row.help)) << row.name;
      }
    }
  }
}

TEST(StationOptions, HelpPrintsTheUsageAndEndsWithZero) {
  for (const bool demo : {false, true}) {
    for (const std::string help : {"--help", "-h"}) {
      // New files for each round, since Contents reads from the beginning and would return the
      // usage of earlier rounds as well.
      std::FILE* out = std::tmpfile();
      std::FILE* err = std::tmpfile();
      ASSERT_TRUE(out && err);
      StationArgs a;
      // The help option comes after a valid --jobs 2, so this also shows that options before it
      // don't keep the usage from being printed. The null pointer means no message box.
      EXPECT_EQ(ui::ReadStationCommandLine({"--jobs", "2", help}, demo, out, err, nullptr, &a), 0);
      const std::string text = Contents(out);
      const std::string program = demo ? "vantor-station-demo" : "vantor-station";
      EXPECT_EQ(text.rfind("usage: " + program + " [--jobs N] [--count N] [--timeout SECONDS]", 0),
                0u)
          << text;
      for (const platform::process::OptionRow& row : ui::StationOptionTable(demo))
        EXPECT_NE(text.find(platform::process::Heading(row)), std::string::npos) << row.name;
      EXPECT_NE(text.find("--slots N"), std::string::npos);
      EXPECT_EQ(text.find("--simulate") != std::string::npos, demo);
      std::size_t start = 0;
      // Measures each line in bytes without its line end: in "ab\ncd\n" the ends are found at 2
      // and 5, and both lengths are 2. Text after the last line end is not measured.
      for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
      EXPECT_EQ(Contents(err), "");
      std::fclose(out);
      std::fclose(err);
    }
  }
}

TEST(StationOptions, AUsageErrorIsToldOnStandardErrorAndInABoxWhenOneIsGiven) {
  for (const bool with_box : {false, true}) {
    pui::headless::HeadlessBackend win;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    // Stays empty until the call has returned, so a status that was never set fails the comparison
    // below.
    std::optional<int> status;
    StationArgs a;
    // The call gets a thread of its own so that this one can wait for the box and answer it
    // meanwhile. It writes to status and a by reference, so they must outlive the thread.
    std::thread program([&] {
      status = ui::ReadStationCommandLine({"--jobs", "0"}, false, out, err,
                                          with_box ? &win : nullptr, &a);
    });
    if (with_box) {
      const pui::headless::MessageBoxRecord box = win.WaitForMessageBox();
      EXPECT_EQ(box.caption, "vantor-station");
      EXPECT_EQ(box.text.rfind("--jobs 0: a whole number from 1 to 128 expected\n\n"
                               "usage: vantor-station [--jobs N]",
                               0),
                0u)
          << box.text;
      win.AnswerMessageBox();
    }
    // The join must come before status and the files are read, or both threads would use them at
    // once. A std::thread destroyed while still joinable would end the whole program.
    program.join();
    EXPECT_EQ(status, std::optional<int>(ui::kUsageStatus));
    EXPECT_EQ(win.MessageBoxHistory().size(), with_box ? 1u : 0u);
    // Standard error gets the same line with and without a box. Unlike the box, it names the
    // program and points to --help instead of showing the usage.
    EXPECT_EQ(Contents(err),
              "vantor-station: --jobs 0: a whole number from 1 to 128 expected (try --help)\n");
    EXPECT_EQ(Contents(out), "");
    std::fclose(out);
    std::fclose(err);
  }
}

TEST(StationOptions, TheBoxIsForAProgramWithAWindowSystemAndNoTerminal) {
  // The cases are all four combinations of the first two flags; a box is expected in just one of
  // them.
  struct Case {
    bool window_system, terminal, box;
  };
  for (const Case c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false},
                       Case{false, true, false}})
    EXPECT_EQ(ui::UsageErrorInBox(c.window_system, c.terminal), c.box)
        << "window system " << c.window_system << ", terminal " << c.terminal;
}

}  // namespace
}  // namespace vantor::test
