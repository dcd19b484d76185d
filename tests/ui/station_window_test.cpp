// The station window on the in-memory window system: closing while jobs run asks whether to wait
// or cancel, and either answer ends without a hang and with every controller in the log; the
// tiles and their colours follow the station; "Stop taking new" takes no more controllers; one
// click shows the log's folder; each tile is a stop for the keyboard with a name for screen
// readers; the tiles flow into the columns the window's width holds.
#include "ui/station/station_window.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/hid/sim/sim_bus.h"
#include "platform/ui/dialog_rules.h"
#include "platform/ui/headless/headless.h"
#include "sim/sim_controller.h"
#include "tests/ui/ui_fixture.h"
#include "ui/app_resources.h"
#include "ui/resource.h"

namespace vantor::test {
namespace {

namespace pui = platform::ui;
using ui::StationWindow;

// Jobs that hold at 40 % until the test opens the gate (then PASS) or the station cancels them.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  bool fail = false;  // the jobs fail once the gate opens
  int running = 0;
  void Open() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    cv.notify_all();
  }
  int Running() {
    std::lock_guard lock(mutex);
    return running;
  }
};

class HeldJob final : public station::PortJob {
 public:
  explicit HeldJob(Gate& gate) : gate_(gate) {}
  device::JobOutcome Run() override {
    std::unique_lock lock(gate_.mutex);
    ++gate_.running;
    gate_.cv.wait(lock, [&] { return gate_.open || cancelled_; });
    --gate_.running;
    device::JobOutcome o;
    o.version_before = "0102.0304";
    if (cancelled_) {
      o.result = device::Result::kCancelled;
      o.error = Error{Reason::kCancelled, "cancelled"};
    } else if (gate_.fail) {
      o.result = device::Result::kFail;
      o.error = Error{Reason::kChecksum, "checksum readback differs at table byte 0"};
    } else {
      o.result = device::Result::kPass;
      o.version_after = "0807.0605";
    }
    return o;
  }
  void Cancel() override {
    {
      std::lock_guard lock(gate_.mutex);
      cancelled_ = true;
    }
    gate_.cv.notify_all();
  }
  JobView Now() const override {
    JobView v;
    v.progress = 40;
    v.status_text = "Downloading";
    v.version_text = "0102.0304";
    return v;
  }

 private:
  Gate& gate_;
  bool cancelled_ = false;  // guarded by gate_.mutex
};

std::vector<std::string> LinesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(StationWindow, ClosingDuringARunWaitsOrCancelsAsAnswered) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("station_window_test_" + std::to_string(std::random_device()()));
  std::filesystem::create_directories(dir);
  for (const int answer : {pui::kIdOk, pui::kIdCancel}) {
    const bool wait = answer == pui::kIdOk;
    SCOPED_TRACE(wait ? "wait" : "cancel");
    const std::string log = (dir / (wait ? "wait.jsonl" : "cancel.jsonl")).string();
    platform::hid::sim::Bus bus;
    std::vector<std::shared_ptr<sim::SimController>> pads;
    for (int i = 0; i < 4; ++i)
      pads.push_back(std::make_shared<sim::SimController>(bus, sim::Identity::kUpgrade));
    Gate gate;
    pui::headless::HeadlessBackend win;
    ui::StationWindowOptions options;
    options.settings.log = log;
    options.slots = 4;
    options.labels = {{"sim-2", "Bench B"}};
    options.started = [&] {
      for (int i = 0; i < 3; ++i) pads[static_cast<std::size_t>(i)]->Plug();
    };
    StationWindow window(win, bus, options,
                         [&](device::JobSetup) { return std::make_unique<HeldJob>(gate); });
    std::string error;
    ASSERT_TRUE(window.Prepare(&error)) << error;
    win.Start([&] { window.DoModal(); });
    ASSERT_TRUE(Eventually([&] { return gate.Running() == 3; }));

    // The tiles, by their slots: the labelled one sorts first.
    win.FireTimer(StationWindow::kRefreshTimer);
    pui::headless::HeadlessDialog* dlg = win.Top();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->State(StationWindow::TileId(0, StationWindow::kLabel)).text, " Bench B");
    EXPECT_EQ(dlg->State(StationWindow::TileId(1, StationWindow::kLabel)).text, " sim-1");
    EXPECT_EQ(dlg->State(StationWindow::TileId(1, StationWindow::kStatus)).text, " Downloading");
    EXPECT_EQ(dlg->State(StationWindow::TileId(1, StationWindow::kPercent)).text, "40%");
    EXPECT_EQ(dlg->State(StationWindow::TileId(1, StationWindow::kBar)).pos, 40);

    win.SystemCommand(pui::kCloseCommand);
    const pui::headless::MessageBoxRecord box = win.WaitForMessageBox();
    EXPECT_EQ(box.answers, (std::vector<std::string>{std::string(ui::kAnswerWait),
                                                     std::string(ui::kAnswerCancel)}));
    EXPECT_NE(box.text.find("3 controllers are being upgraded"), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("must be upgraded again"), std::string::npos) << box.text;
    win.AnswerMessageBox(answer);
    if (wait) {
      // The window stays while the jobs finish, and takes no new controller meanwhile.
      ASSERT_TRUE(Eventually([&] {
        win.FireTimer(StationWindow::kRefreshTimer);
        return dlg->State(StationWindow::kIdNotice).text.find("Closing once") != std::string::npos;
      }));
      pads[3]->Plug();
      EXPECT_FALSE(win.Finished());
      gate.Open();
    }
    win.Join();  // the window closes by itself once the run ended

    const station::RunEnd end = window.End();
    const std::vector<std::string> lines = LinesOf(log);
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines) {
      EXPECT_NE(line.find(wait ? "\"result\":\"PASS\"" : "\"result\":\"FAIL\""), std::string::npos)
          << line;
      if (!wait) {
        EXPECT_NE(line.find("\"reason_word\":\"cancelled\""), std::string::npos) << line;
      }
    }
    EXPECT_EQ(end.arrived, 3);
    EXPECT_EQ(end.cancelled, !wait);
    EXPECT_EQ(end.passed, wait ? 3 : 0);
    // What the window showed last: each tile's end, and counters that agree with the log.
    ASSERT_EQ(window.Tiles().size(), 3u);
    for (const ui::tiles::Tile& t : window.Tiles()) {
      EXPECT_EQ(t.status, wait ? "PASS" : "FAIL");
      EXPECT_EQ(t.reason, wait ? "" : "cancelled");
    }
    EXPECT_EQ(window.CountersText().rfind(
                  wait ? "3 passed \u00b7 0 failed" : "0 passed \u00b7 3 failed", 0),
              0u)
        << window.CountersText();
    for (auto& pad : pads) pad->Unplug();
  }
  std::filesystem::remove_all(dir);
}

TEST(StationWindow, AFailedTileIsRedAndStopTakingNewTakesNoMore) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("station_window_test_" + std::to_string(std::random_device()()));
  std::filesystem::create_directories(dir);
  platform::hid::sim::Bus bus;
  auto first = std::make_shared<sim::SimController>(bus, sim::Identity::kUpgrade);
  auto later = std::make_shared<sim::SimController>(bus, sim::Identity::kUpgrade);
  Gate gate;
  gate.fail = true;
  pui::headless::HeadlessBackend win;
  ui::StationWindowOptions options;
  options.settings.log = (dir / "log.jsonl").string();
  options.slots = 2;
  options.started = [&] { first->Plug(); };
  StationWindow window(win, bus, options,
                       [&](device::JobSetup) { return std::make_unique<HeldJob>(gate); });
  std::string error;
  ASSERT_TRUE(window.Prepare(&error)) << error;
  win.Start([&] { window.DoModal(); });
  ASSERT_TRUE(Eventually([&] { return gate.Running() == 1; }));
  pui::headless::HeadlessDialog* dlg = win.Top();
  // The window carries the station's own icon, not the dialog's.
  const pui::Icon* station_icon = ui::AppResources().IconById(ui::IDR_STATION);
  ASSERT_NE(station_icon, nullptr);
  EXPECT_EQ(dlg->BigIcon(), station_icon);
  EXPECT_EQ(dlg->SmallIcon(), station_icon);
  EXPECT_NE(station_icon, ui::AppResources().IconById(ui::IDR_MAINFRAME));
  win.Click(StationWindow::kIdStop);
  ASSERT_TRUE(Eventually([&] {
    return dlg->State(StationWindow::kIdNotice).text.find("No new controllers are taken") !=
           std::string::npos;
  }));
  EXPECT_EQ(dlg->State(StationWindow::kIdStop).text, "Stopped");
  later->Plug();
  gate.Open();
  // The run ends (nothing more is taken) and the window stays, showing the failure.
  ASSERT_TRUE(Eventually([&] { return window.RunEnded(); }));
  // One refresh sets the tile's parts in order; the reason is the last of them.
  const std::string reason =
      " checksum readback differs at table byte 0\n \u2192 unplug it, hold A, plug it in again";
  ASSERT_TRUE(Eventually(
      [&] { return dlg->State(StationWindow::TileId(0, StationWindow::kText)).text == reason; }));
  EXPECT_EQ(dlg->State(StationWindow::TileId(0, StationWindow::kStatus)).text, " \u00d7 FAIL");
  pui::ControlColours colours{};
  win.Call([&] { colours = dlg->QueryColours(StationWindow::TileId(0, StationWindow::kText)); });
  EXPECT_EQ(colours.background, pui::Rgb(204, 0, 0));
  // A screen reader hears the failure and its reason on the tile's stop.
  const std::string name =
      dlg->State(StationWindow::TileId(0, StationWindow::kBar)).accessible_name;
  EXPECT_EQ(
      name,
      "sim-1: FAIL, 40%, checksum readback differs at table byte 0; unplug it, hold A, plug it "
      "in again");
  EXPECT_GE(dlg->attention_requests(), 1);
  EXPECT_EQ(dlg->cues(), std::vector<pui::Cue>{pui::Cue::kFailure});
  EXPECT_EQ(window.End().arrived, 1);
  EXPECT_EQ(window.End().failed, 1);
  // One click shows the log's folder in the file manager.
  win.Click(StationWindow::kIdOpenLogFolder);
  ASSERT_TRUE(Eventually([&] { return !dlg->shown_folders().empty(); }));
  EXPECT_EQ(dlg->shown_folders(), std::vector<std::string>{dir.lexically_normal().string()});
  // Closing after the run asks nothing.
  win.SystemCommand(pui::kCloseCommand);
  win.Join();
  EXPECT_TRUE(win.MessageBoxHistory().empty());
  later->Unplug();
  std::filesystem::remove_all(dir);
}

// Where the tiles go for a width: the columns it holds (the right margin may be taken), one at
// the least and the slots at the most, rows as the slots need; no width is the window's start.
TEST(StationWindow, TheColumnsAreWhatTheWidthHolds) {
  struct Case {
    int slots, cx, columns, rows;
  };
  for (const Case& c :
       {Case{1, 0, 1, 1}, Case{1, 1000, 1, 1}, Case{3, 0, 3, 1}, Case{8, 0, 4, 2},
        Case{8, 624, 4, 2}, Case{8, 617, 3, 3}, Case{8, 470, 3, 3}, Case{8, 300, 1, 8},
        Case{8, 10, 1, 8}, Case{8, 2000, 8, 1}, Case{10, 0, 6, 2}, Case{32, 0, 8, 4},
        Case{32, 1032, 8, 4}, Case{32, 1500, 11, 3}, Case{32, 100, 1, 32}}) {
    SCOPED_TRACE(std::to_string(c.slots) + " slots, " + std::to_string(c.cx) + " units wide");
    const ui::TileGrid g = ui::TileGridFor(c.slots, c.cx);
    EXPECT_EQ(g.columns, c.columns);
    EXPECT_EQ(g.rows, c.rows);
    ASSERT_EQ(g.tiles.size(), static_cast<std::size_t>(c.slots));
    // Slot order runs along the rows; the first tile sits below the strip; a row is as wide
    // as the width given (the right margin aside).
    EXPECT_EQ(g.tiles[0].left, 6);
    EXPECT_EQ(g.tiles[0].top, 46);
    for (int i = 0; i < c.slots; ++i) {
      const pui::Rect& r = g.tiles[static_cast<std::size_t>(i)];
      EXPECT_EQ(r.top, g.tiles[static_cast<std::size_t>(i % c.columns)].top +
                           (i / c.columns) * (r.Height() + 4));
      if (i % c.columns) {
        EXPECT_EQ(r.left, g.tiles[static_cast<std::size_t>(i - 1)].right + 4);
      }
      EXPECT_LE(r.bottom + 6, g.cy);
      if (c.cx > 0 && c.columns > 1) {
        EXPECT_LE(r.right, c.cx);
      }
    }
  }
  // The window at its own width keeps the columns it opened with, for any number of slots.
  for (int slots = 1; slots <= 64; ++slots) {
    const ui::TileGrid start = ui::TileGridFor(slots, 0);
    EXPECT_EQ(ui::TileGridFor(slots, start.cx).columns, start.columns) << slots;
  }
}

TEST(StationWindow, EachTileIsAKeyboardStopNamedForScreenReadersAndFlowsWithTheWidth) {
  platform::hid::sim::Bus bus;
  std::vector<std::shared_ptr<sim::SimController>> pads;
  for (int i = 0; i < 3; ++i)
    pads.push_back(std::make_shared<sim::SimController>(bus, sim::Identity::kUpgrade));
  Gate gate;
  pui::headless::HeadlessBackend win;
  ui::StationWindowOptions options;
  options.slots = 4;
  options.labels = {{"sim-2", "Bench B"}};
  options.started = [&] {
    for (auto& pad : pads) pad->Plug();
  };
  StationWindow window(win, bus, options,
                       [&](device::JobSetup) { return std::make_unique<HeldJob>(gate); });
  ASSERT_TRUE(window.Template().resizable);
  win.Start([&] { window.DoModal(); });
  ASSERT_TRUE(Eventually([&] { return gate.Running() == 3; }));
  win.FireTimer(StationWindow::kRefreshTimer);
  pui::headless::HeadlessDialog* dlg = win.Top();
  ASSERT_NE(dlg, nullptr);
  auto bar = [&](int tile) { return dlg->State(StationWindow::TileId(tile, StationWindow::kBar)); };

  // Names: each tile's label, status and percentage, as the tile model says; a slot with no
  // controller by its number.
  const std::vector<std::string> running = {"Bench B: Downloading, 40%", "sim-1: Downloading, 40%",
                                            "sim-3: Downloading, 40%", "Slot 4: empty"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(bar(i).accessible_name, running[static_cast<std::size_t>(i)]);
    if (i < 3) {
      EXPECT_EQ(bar(i).accessible_name,
                window.Tiles()[static_cast<std::size_t>(i)].AccessibleName());
    }
  }
  // Refreshes that change nothing tell screen readers nothing.
  const int names_set = bar(0).set_name_count;
  for (int i = 0; i < 3; ++i) win.FireTimer(StationWindow::kRefreshTimer);
  EXPECT_EQ(bar(0).set_name_count, names_set);

  // Tab: the strip's buttons, then every tile in slot order, then round again.
  std::vector<int> focus;
  for (int i = 0; i < 7; ++i) {
    win.PressTab();
    focus.push_back(dlg->Focused());
  }
  // (This window keeps no log, so it has no "Open log folder" to stop at.)
  std::vector<int> want = {StationWindow::kIdSounds, StationWindow::kIdStop};
  for (int i = 0; i < 4; ++i) want.push_back(StationWindow::TileId(i, StationWindow::kBar));
  want.push_back(StationWindow::kIdSounds);
  EXPECT_EQ(focus, want);

  // Resizing: four columns at the start; 320 units wide hold two, and the tiles move to two
  // rows of two while the strip stays on top; back at the start's width, back where they were.
  auto rects = [&] {
    std::map<int, pui::Rect> out;
    for (const auto& s : dlg->States()) out[s.id] = s.rect;
    return out;
  };
  const std::map<int, pui::Rect> at_start = rects();
  const pui::Rect client = dlg->ClientRect();
  auto px = [&](int units) { return pui::DialogUnitsToPixelsX(units, win.base_x()); };
  const ui::TileGrid two = ui::TileGridFor(4, 320);
  ASSERT_EQ(two.columns, 2);
  win.Resize(px(320), client.Height());
  std::map<int, pui::Rect> now = rects();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const pui::Rect& tile = two.tiles[static_cast<std::size_t>(i)];
    const pui::Rect label = now[StationWindow::TileId(i, StationWindow::kLabel)];
    EXPECT_EQ(label.left, px(tile.left));
    EXPECT_EQ(label.top, pui::DialogUnitsToPixelsY(tile.top, win.base_y()));
    // Every part of the tile moved with it, by the tile's move in dialog units.
    const int dx = tile.left - ui::TileGridFor(4, 0).tiles[static_cast<std::size_t>(i)].left;
    const int dy = tile.top - ui::TileGridFor(4, 0).tiles[static_cast<std::size_t>(i)].top;
    for (int p = 0; p < StationWindow::kParts; ++p) {
      const int id = StationWindow::TileId(i, static_cast<StationWindow::Part>(p));
      for (const pui::ControlTemplate& c : window.Template().controls) {
        if (c.id != id) continue;
        pui::ControlTemplate moved = c;
        moved.x += dx;
        moved.y += dy;
        EXPECT_EQ(now[id], pui::ControlRect(moved, win.base_x(), win.base_y())) << p;
      }
    }
  }
  EXPECT_GT(now[StationWindow::TileId(2, StationWindow::kLabel)].top,
            at_start.at(StationWindow::TileId(2, StationWindow::kLabel)).top);
  for (int id : {StationWindow::kIdCounters, StationWindow::kIdStop, StationWindow::kIdLog}) {
    EXPECT_EQ(now[id].top, at_start.at(id).top) << id;
    EXPECT_LE(now[id].right, px(320)) << id;
  }
  win.Resize(client.Width(), client.Height());
  EXPECT_EQ(rects(), at_start);

  gate.Open();
  EXPECT_TRUE(Eventually([&] {
    win.FireTimer(StationWindow::kRefreshTimer);
    return bar(1).accessible_name == "sim-1: PASS, 100%";
  })) << bar(1).accessible_name;
  // Every job over before closing, so closing asks nothing (a question here would wait for an
  // answer nobody gives).
  ASSERT_TRUE(Eventually([&] { return window.Station().Running() == 0; }));
  win.SystemCommand(pui::kCloseCommand);
  win.Join();
  for (auto& pad : pads) pad->Unplug();
}

}  // namespace
}  // namespace vantor::test
