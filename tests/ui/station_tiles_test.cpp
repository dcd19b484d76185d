// The station window's model: what each tile says for every outcome, the slots' order, the
// silent-controller notice, the counters, the label file and the log's default place.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/process/process.h"
#include "ui/station/tile_model.h"

namespace vantor::ui::tiles {
namespace {

using device::Result;
using station::PortView;
using station::Record;

// A controller at work, with no end record. The tests below rely on the fixed values: 4.25 seconds
// is shown as "4.2 s", and the version stands alone because there is none after it yet.
PortView Running(const std::string& port, const std::string& status, int percent) {
  PortView v;
  v.port = port;
  v.arrived_as = "upgrade";
  v.status = status;
  v.percent = percent;
  // At 0 percent there is no bar, as for the "Connected" arrival in the slot test.
  v.show_bar = percent > 0;
  v.version = "0102.0304";
  v.running = true;
  v.start_unix_ms = 1;
  v.seconds = 4.25;
  return v;
}

// A controller whose job is over: the end record is what sets it apart from Running. Pass false
// for `present` when it has been pulled out.
PortView Ended(const std::string& port, Result result, Reason reason = Reason::kNone,
               const std::string& why = {}, bool present = true) {
  PortView v;
  v.port = port;
  v.arrived_as = "mode switch";
  v.status = std::string(device::ResultText(result));
  v.version = "0102.0304";
  v.present = present;
  v.start_unix_ms = 1;
  // The same 63 for every result: a failed tile keeps it and shows how far the job got, while a
  // passed tile must show 100% in spite of it.
  v.percent = 63;
  v.show_bar = true;
  Record r;
  r.port = port;
  r.result = result;
  r.error = Error{reason, why};
  r.version_before = "0102.0304";
  // Just a pass has a version afterwards, which gives the tile its "before → after" text; other
  // results show the old version alone.
  if (result == Result::kPass) r.version_after = "0807.0605";
  r.seconds = 10.94;
  v.end = r;
  v.seconds = r.seconds;
  return v;
}

TEST(StationTiles, EachOutcomeSaysWhatItIsInWordsAndSymbol) {
  PortView waiting;
  waiting.port = "sim-4";
  waiting.arrived_as = "upgrade";
  waiting.status = "Connected";
  // Neither running nor ended, and gone: the tile has no result to recall and says that the
  // controller left before its turn.
  PortView before_turn = waiting;
  before_turn.present = false;
  before_turn.status = "Disconnected";
  // The end record stays while the controller is gone. The tile turns empty and moves the result
  // into its detail line.
  PortView passed_then_unplugged = Ended("sim-1", Result::kPass);
  passed_then_unplugged.present = false;
  passed_then_unplugged.status = "Disconnected";
  struct Case {
    const char* name;
    PortView view;
    TileState state;
    std::string status, symbol, percent_text, versions, seconds, reason, advice, detail;
  };
  // A failure keeps its tile even when the controller is gone ("pulled"), and the advice then
  // leaves out "unplug it". A line break in the reason becomes a space, and an empty reason falls
  // back to the name of its kind, "cant-open".
  const Case cases[] = {
      {"waiting", waiting, TileState::kWaiting, "Connected", "", "", "", "", "", "", ""},
      {"running", Running("sim-2", "Downloading", 42), TileState::kRunning, "Downloading", "",
       "42%", "0102.0304", "4.2 s", "", "", ""},
      {"checking", Running("sim-2", "Checking", 100), TileState::kRunning, "Checking", "", "100%",
       "0102.0304", "4.2 s", "", "", ""},
      {"pass", Ended("sim-1", Result::kPass), TileState::kPassed, "PASS", "\u221a", "100%",
       "0102.0304 \u2192 0807.0605", "10.9 s", "", "", ""},
      {"checksum", Ended("sim-3", Result::kFail, Reason::kChecksum, "checksum of sector 7 differs"),
       TileState::kFailed, "FAIL", "\u00d7", "63%", "0102.0304", "10.9 s",
       "checksum of sector 7 differs", "unplug it, hold A, plug it in again", ""},
      {"pulled",
       Ended("sim-5", Result::kFail, Reason::kRemoved, "unplugged\nduring transfer", false),
       TileState::kFailed, "FAIL", "\u00d7", "63%", "0102.0304", "10.9 s",
       "unplugged during transfer", "hold A, plug it in again", ""},
      {"cancelled", Ended("sim-6", Result::kCancelled, Reason::kCancelled, "cancelled"),
       TileState::kFailed, "FAIL", "\u00d7", "63%", "0102.0304", "10.9 s", "cancelled",
       "unplug it, hold A, plug it in again", ""},
      {"read fail", Ended("sim-7", Result::kReadFail, Reason::kNoReply, "no Ver"),
       TileState::kFailed, "Read Fail", "\u00d7", "63%", "0102.0304", "10.9 s", "no Ver",
       "unplug it, hold A, plug it in again", ""},
      {"can't open", Ended("sim-8", Result::kCantOpen, Reason::kCantOpen, ""), TileState::kFailed,
       "can't open", "\u00d7", "63%", "0102.0304", "10.9 s", "cant-open",
       "unplug it, hold A, plug it in again", ""},
      {"passed, then unplugged", passed_then_unplugged, TileState::kEmpty, "Disconnected", "", "",
       "", "", "", "", "last: PASS, 0807.0605, 10.9 s; unplugged"},
      {"unplugged before its turn", before_turn, TileState::kEmpty, "Disconnected", "", "", "", "",
       "", "", "unplugged before its turn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty label makes the tile use the port as its label; the last check of this test gives a
    // label and sees it win.
    const Tile t = TileOf(c.view, "");
    EXPECT_EQ(t.label, c.view.port);
    EXPECT_EQ(t.state, c.state);
    EXPECT_EQ(t.status, c.status);
    EXPECT_EQ(t.symbol, c.symbol);
    EXPECT_EQ(t.percent_text, c.percent_text);
    EXPECT_EQ(t.versions, c.versions);
    EXPECT_EQ(t.seconds, c.seconds);
    EXPECT_EQ(t.reason, c.reason);
    EXPECT_EQ(t.advice, c.advice);
    EXPECT_EQ(t.detail, c.detail);
    EXPECT_TRUE(t.notice.empty());
    // A screen reader hears the label and the status, and the reason of a failure.
    EXPECT_NE(t.AccessibleName().find(c.view.port + ": " + c.status), std::string::npos);
    // A search for an empty string succeeds in any text, so without this condition the check would
    // prove nothing for cases that have no reason.
    if (!c.reason.empty()) {
      EXPECT_NE(t.AccessibleName().find(c.reason), std::string::npos);
    }
  }
  EXPECT_EQ(TileOf(waiting, "Bench A1").label, "Bench A1");
}

TEST(StationTiles, TheTileComposesTheLinesTheWindowShows) {
  // TileOf leaves the notice empty, as the test above checks, so it is filled in by hand here; in
  // use it comes from TileModel::Update, which knows the time.
  Tile silent = TileOf(Running("sim-2", "Downloading", 42), "A 2");
  silent.notice = "no answer for 12 s";
  struct Case {
    const char* name;
    Tile tile;
    std::string status_line, arrival_line, text;
  };
  // The symbol goes before the status when there is one. The text below is the reason and the
  // advice for a failure, the notice for a silent controller, and nothing for a pass.
  const Case cases[] = {
      {"pass", TileOf(Ended("sim-1", Result::kPass), ""), "\u221a PASS",
       "mode switch \u00b7 10.9 s", ""},
      {"failure: the reason, then what to do on a line of its own",
       TileOf(Ended("sim-3", Result::kFail, Reason::kChecksum, "checksum differs"), ""),
       "\u00d7 FAIL", "mode switch \u00b7 10.9 s",
       "checksum differs\n\u2192 unplug it, hold A, plug it in again"},
      {"running and silent: the notice", silent, "Downloading", "upgrade \u00b7 4.2 s",
       "no answer for 12 s"},
      {"an empty slot", EmptyTile("sim-9", "B 1"), "", "", "waiting for a controller"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.tile.StatusLine(), c.status_line);
    EXPECT_EQ(c.tile.ArrivalLine(), c.arrival_line);
    EXPECT_EQ(c.tile.Text(), c.text);
  }
  // A detail takes the place of "waiting for a controller" on an empty tile.
  Tile unplugged = EmptyTile("sim-1", "A 1");
  unplugged.detail = "last: PASS, 0807.0605, 10.9 s; unplugged";
  EXPECT_EQ(unplugged.Text(), "last: PASS, 0807.0605, 10.9 s; unplugged");

  // The tiles beyond the window's slots, in one line; an unnamed slot's name.
  const std::vector<Tile> tiles = {TileOf(Running("sim-1", "Downloading", 5), ""),
                                   TileOf(Ended("sim-2", Result::kPass), ""),
                                   TileOf(Running("sim-3", "Checking", 100), "")};
  // The second argument is how many tiles have a slot: with 1 of 3 shown, the other two are
  // counted and named. With as many slots as tiles, or more, there is nothing to say.
  EXPECT_EQ(MoreText(tiles, 1), "+2 more: sim-2 PASS, sim-3 Checking");
  EXPECT_EQ(MoreText(tiles, 3), "");
  EXPECT_EQ(MoreText(tiles, 5), "");
  // The index starts at 0 and the name at 1.
  EXPECT_EQ(SlotName(0), "Slot 1");
  EXPECT_EQ(SlotName(31), "Slot 32");
}

TEST(StationTiles, SlotsStayInPlaceByLabelOrPortNeverByArrival) {
  // Maps ports to labels. The order of the labels differs from the order of the ports, so sorting
  // by port would put A 10 first and fail.
  TileModel model({{"usb-1-1.9", "A 2"}, {"usb-1-1.3", "A 10"}, {"usb-1-1.7", "A 1"}});
  std::vector<PortView> ports = {Running("sim-10", "Downloading", 5),
                                 Running("sim-2", "Downloading", 5),
                                 Running("usb-1-1.3", "Checking", 100)};
  std::vector<std::string> labels;
  // Labelled slots come first, sorted by label, then the others by port. Numbers inside a name are
  // compared as numbers, so A 2 stands before A 10 and sim-2 before sim-10.
  for (const Tile& t : model.Update(ports, 0)) labels.push_back(t.label);
  // Labelled slots with no controller yet are there from the start, empty.
  EXPECT_EQ(labels, (std::vector<std::string>{"A 1", "A 2", "A 10", "sim-2", "sim-10"}));
  // A 1 has no controller in `ports`. Index 2 is A 10, whose port usb-1-1.3 is the one being
  // checked, so the tile's state follows its port to the slot.
  EXPECT_EQ(model.tiles()[0].state, TileState::kEmpty);
  EXPECT_EQ(model.tiles()[2].status, "Checking");
  // A later arrival takes its own slot; the others keep theirs.
  ports.insert(ports.begin(), Running("sim-1", "Connected", 0));
  labels.clear();
  for (const Tile& t : model.Update(ports, 100)) labels.push_back(t.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"A 1", "A 2", "A 10", "sim-1", "sim-2", "sim-10"}));

  struct Order {
    const char *a, *b;
    bool less;
  };
  // 10 is more than 9, so "1.10" does not come before "1.9". x1 and x01 have the same number but
  // still get a fixed order, with the shorter first. Equal names must give false, as a sort's
  // comparison has to.
  for (const Order& o :
       {Order{"sim-2", "sim-10", true}, Order{"sim-10", "sim-2", false}, Order{"a", "a", false},
        Order{"a", "ab", true}, Order{"1.10", "1.9", false}, Order{"x01", "x1", false},
        Order{"x1", "x01", true}, Order{"B", "a", true}}) {
    EXPECT_EQ(NaturalLess(o.a, o.b), o.less) << o.a << " < " << o.b;
  }
}

TEST(StationTiles, ASilentControllerIsNamedAfterTenSecondsWithoutProgress) {
  TileModel model;
  PortView v = Running("sim-1", "Checking", 100);
  // The second argument is a time in milliseconds, and this first sight of the job at 1000 starts
  // the count. At 10999 only 9999 ms have passed, so there is no notice yet; at 13000 it is 12 s.
  EXPECT_TRUE(model.Update({v}, 1000)[0].notice.empty());
  EXPECT_TRUE(model.Update({v}, 10999)[0].notice.empty());
  EXPECT_EQ(model.Update({v}, 13000)[0].notice,
            "no answer for 12 s: unplug it, hold A, plug it in again");
  EXPECT_NE(model.tiles()[0].AccessibleName().find("no answer for 12 s"), std::string::npos);
  // Progress starts the count again; seconds elapsed alone are no progress.
  v.seconds += 20;
  EXPECT_FALSE(model.Update({v}, 14000)[0].notice.empty());
  // The new status restarts the count at 15000 although the percentage stays at 100. 24000 is 9 s
  // later and still quiet; 25000 is exactly 10 s later, and the notice is due.
  v.status = "Downloading";
  EXPECT_TRUE(model.Update({v}, 15000)[0].notice.empty());
  EXPECT_TRUE(model.Update({v}, 24000)[0].notice.empty());
  EXPECT_FALSE(model.Update({v}, 25000)[0].notice.empty());
  // A controller that ended is never silent; a new job on the port counts from its own start.
  EXPECT_TRUE(model.Update({Ended("sim-1", Result::kPass)}, 40000)[0].notice.empty());
  // The view is the same one that was silent at 25000. Had the end in between not cleared the
  // count, 26 s since 15000 would bring the notice back at once.
  EXPECT_TRUE(model.Update({v}, 41000)[0].notice.empty());
}

TEST(StationTiles, CountersFromTheEndedControllers) {
  auto rec = [](const char* port, Result result, double seconds) {
    Record r;
    r.port = port;
    r.result = result;
    r.seconds = seconds;
    return r;
  };
  // sim-3 fails and passes when plugged in again: one unit, not passed at its first attempt.
  const std::vector<Record> ended = {
      rec("sim-1", Result::kPass, 10),      rec("sim-3", Result::kFail, 4),
      rec("sim-2", Result::kPass, 12),      rec("sim-3", Result::kPass, 11),
      rec("sim-4", Result::kCantOpen, 0.5), rec("sim-1", Result::kPass, 13)};
  const Counters c = CountersOf(ended, 1800);
  // Passes and failures count attempts: four and two of the six records. Units are five, and three
  // of them passed at the first attempt (sim-1 twice and sim-2), so the yield is 3 / 5 = 0.6.
  EXPECT_EQ(c.passed, 4);
  EXPECT_EQ(c.failed, 2);
  EXPECT_EQ(c.units, 5);
  EXPECT_EQ(c.first_time_passed, 3);
  EXPECT_DOUBLE_EQ(c.first_time_yield, 0.6);
  // All six attempts count here, the repeated one too: 6 in 1800 s are 12 in an hour.
  EXPECT_DOUBLE_EQ(c.units_per_hour, 12);
  ASSERT_TRUE(c.median_s);
  // The median is taken over failures as well: 0.5, 4, 10, 11, 12, 13 has 10 and 11 in the middle,
  // hence 10.5.
  EXPECT_DOUBLE_EQ(*c.median_s, 10.5);
  EXPECT_EQ(CountersText(c),
            "4 passed \u00b7 2 failed \u00b7 first-time yield 60 % \u00b7 12 units/h \u00b7 "
            "median 10.5 s");
  const Counters odd = CountersOf({ended[0], ended[1], ended[2]}, 0);
  // With an odd number of records the middle one is taken: 4, 10, 12 gives 10. An elapsed time of
  // 0 must give a rate of 0, not a division by zero.
  EXPECT_DOUBLE_EQ(*odd.median_s, 10);
  EXPECT_EQ(odd.units_per_hour, 0);
  // Without records there is neither a yield nor a median, and the text shows a dash for each
  // instead of a misleading 0.
  const Counters none = CountersOf({}, 60);
  EXPECT_EQ(CountersText(none),
            "0 passed \u00b7 0 failed \u00b7 first-time yield \u2013 \u00b7 0 units/h \u00b7 "
            "median \u2013");
}

TEST(StationTiles, LabelFileTakesGoodLinesAndReportsBadOnesByNumber) {
  // Blank and comment lines give no entry but still count, so the numbers in the problems match
  // what an editor shows. A byte-order mark at the very start and CRLF line ends are accepted.
  const std::string text =
      "\xEF\xBB\xBF# bench A\r\n"
      "usb-0000:00:14.0-1.1 = A1\r\n"
      "\n"
      "  usb-0000:00:14.0-1.2\t=  Slot = two  \n"
      "no equals sign\n"
      "= A3\n"
      "sim-9 =\n"
      "sim-1 = A\x01\n"
      "usb-0000:00:14.0-1.1 = again\n"
      "sim-2 = \xC3\x28\n"
      "sim-3 = " +
      std::string(65, 'x') +
      "\n"
      "sim-4 = " +
      std::string(64, 'x') +
      "\n"
      "sim-5 = \xE6\xA7\xBD 5";  // no line end at the end
  const Labels labels = ParseLabels(text);
  // The first '=' divides a line, so a label may contain more of them, and blanks around port and
  // label are dropped. When a port is named twice, the first label stays. A label of exactly 64
  // bytes is still taken.
  EXPECT_EQ(labels.by_port,
            (std::map<std::string, std::string>{{"usb-0000:00:14.0-1.1", "A1"},
                                                {"usb-0000:00:14.0-1.2", "Slot = two"},
                                                {"sim-4", std::string(64, 'x')},
                                                {"sim-5", "\xE6\xA7\xBD 5"}}));
  // A bad line costs just its own entry: the lines after it are still read, and the problems keep
  // the order of the file.
  EXPECT_EQ(labels.problems,
            (std::vector<std::string>{
                "line 5: no '=' between port and label", "line 6: no port before '='",
                "line 7: no label after '='", "line 8: a control character",
                "line 9: port usb-0000:00:14.0-1.1 was named on line 2 "
                "already",
                "line 10: not UTF-8 text", "line 11: a label longer than 64 bytes"}));
  // Bytes that look like UTF-8 but are not valid: an overlong form, a surrogate, a value above
  // U+10FFFF and a character cut off by the end of the text.
  for (const char* bad :
       {"a = \xC0\x80", "a = \xED\xA0\x80", "a = \xF4\x90\x80\x80", "a = \xE6\xA7"})
    EXPECT_EQ(ParseLabels(bad).problems, std::vector<std::string>{"line 1: not UTF-8 text"}) << bad;
  // Characters that steer how the text around them shows: a terminal's CSI in UTF-8, a
  // right-to-left override, a zero-width space, a byte-order mark inside the line.
  const std::pair<const char*, const char*> steering[] = {
      {"a = x\xC2\x9B"
       "31m",
       "U+009B"},
      {"a = \xE2\x80\xAE"
       "cba",
       "U+202E"},
      {"a\xE2\x80\x8B = x", "U+200B"},
      {"a = x\xEF\xBB\xBFy", "U+FEFF"},
  };
  // Some literals above are split in two because a \x escape takes in every hex digit that
  // follows: unsplit, \x9B and 31 would become a single escape. The message names the code point,
  // as the character itself could not be seen.
  for (const auto& [line, code] : steering)
    EXPECT_EQ(ParseLabels(line).problems,
              std::vector<std::string>{std::string("line 1: a character that hides or reorders "
                                                   "text (") +
                                       code + ")"})
        << line;
}

TEST(StationTiles, LabelFileAndLogPlaceOnDisk) {
  // The clock's ticks in the name keep the folders of separate runs apart.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("station-tiles-" +
       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "labels.txt").string();
  // The temporary stream closes at the end of the statement, so the text is on disk before
  // LoadLabels opens the file.
  std::ofstream(file, std::ios::binary) << "sim-1 = A1\nbad\n";
  Labels labels;
  std::string error;
  // A bad line does not make the load fail; it is reported in `problems` beside the good entries.
  // False is for a file that can't be used at all, such as a missing one.
  ASSERT_TRUE(LoadLabels(file, &labels, &error)) << error;
  EXPECT_EQ(labels.by_port.at("sim-1"), "A1");
  EXPECT_EQ(labels.problems, std::vector<std::string>{"line 2: no '=' between port and label"});
  EXPECT_FALSE(LoadLabels((dir / "missing").string(), &labels, &error));
  EXPECT_NE(error.find("missing cannot be read"), std::string::npos) << error;
  // One byte above the limit. The content would otherwise pass as a single comment line, so the
  // size alone must cause the refusal.
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      << std::string(kMaxLabelFileBytes + 1, '#');
  EXPECT_FALSE(LoadLabels(file, &labels, &error));

  // One file a day, by its UTC date.
#ifdef _WIN32
  EXPECT_EQ(DailyLogPath("C:\\s\\vantor-upgrade", 1796601600000 + 86399999),
            "C:\\s\\vantor-upgrade\\station-2026-12-07.jsonl");
#else
  // 1796601600000 ms is midnight UTC at the start of 2026-12-07, and 86399999 ms later is the last
  // millisecond of that day. One more, as checked below, belongs to the next day's file.
  EXPECT_EQ(DailyLogPath("/s/vantor-upgrade", 1796601600000 + 86399999),
            "/s/vantor-upgrade/station-2026-12-07.jsonl");
#endif
  // The folder ends with a slash here, and the path must not get a second one.
  EXPECT_EQ(DailyLogPath("/s/vantor-upgrade/", 1796601600000 + 86400000),
            "/s/vantor-upgrade/station-2026-12-08.jsonl");
#ifndef _WIN32
  // The value is copied because setenv may invalidate the pointer that getenv returned. Afterwards
  // the pointer just tells whether the variable was set at all.
  const char* old_state = std::getenv("XDG_STATE_HOME");
  const std::string saved = old_state ? old_state : "";
  ::setenv("XDG_STATE_HOME", (dir / "state").string().c_str(), 1);
  EXPECT_EQ(platform::process::UserStateDir("vantor-upgrade"),
            (dir / "state").string() + "/vantor-upgrade");
  // The call creates the folder and the day's file as well as naming them, which is why both can
  // be examined below.
  const std::string log = DefaultLogPath(&error);
  ASSERT_FALSE(log.empty()) << error;
  // Just the beginning is compared, since the rest of the name depends on the day the test runs.
  EXPECT_EQ(log.rfind((dir / "state" / "vantor-upgrade" / "station-").string(), 0), 0u) << log;
  EXPECT_TRUE(std::filesystem::is_directory(dir / "state" / "vantor-upgrade"));
  // The folder and the day's file are the user's alone.
  using std::filesystem::perms;
  EXPECT_EQ(std::filesystem::status(dir / "state" / "vantor-upgrade").permissions(),
            perms::owner_all);
  EXPECT_EQ(std::filesystem::status(log).permissions(), perms::owner_read | perms::owner_write);
  // A relative value does not count: the home folder's.
  ::setenv("XDG_STATE_HOME", "relative", 1);
  const char* home = std::getenv("HOME");
  // The expected path can be built just from an absolute home folder, so the check is skipped when
  // HOME is unset or relative.
  if (home && home[0] == '/') {
    EXPECT_EQ(platform::process::UserStateDir("x"), std::string(home) + "/.local/state/x");
  }
  // The environment belongs to the whole process, so tests that run later would see the changed
  // value. A variable that was not set before is removed rather than left empty.
  if (old_state)
    ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_STATE_HOME");
#endif
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vantor::ui::tiles
