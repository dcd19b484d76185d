// The rules every window backend shares (platform/ui/dialog_rules.h): what Esc, Enter, the
// buttons and the close command do, checked through the in-memory window system, and how dialog
// units become pixels. The GTK and Win32 backends call the same functions and are checked against
// the same cases on real windows (gtk_rules_check.cpp under Xvfb, win32_rules_check.cpp under
// Wine).
#include "platform/ui/dialog_rules.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/dialog_scaffold.h"
#include "platform/ui/headless/headless.h"
#include "tests/ui/dialog_rules_cases.h"

namespace vantor::test {
namespace {

namespace pui = platform::ui;

// Waits until `done` holds, for at most five seconds.
void WaitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

using namespace rules;

TEST(DialogRules, KeysButtonsAndCloseActAlikeOnEveryBackend) {
  NoResources resources;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const RulesDialog d(c);
    RecordingHandler handler;
    handler.take_command = c.take_command;
    handler.take_system_command = c.take_system_command;
    pui::headless::HeadlessBackend win;
    std::unique_ptr<pui::Dialog> dialog = win.MakeDialog(d.tmpl, handler, resources, nullptr);
    int result = -1;
    win.Start([&] { result = dialog->DoModal(); });
    switch (c.action) {
      case Action::kEscape:
        win.PressEscape();
        break;
      case Action::kEnter:
        win.PressEnter();
        break;
      case Action::kClickOk:
        win.Click(pui::kIdOk);
        break;
      case Action::kClickCancel:
        win.Click(pui::kIdCancel);
        break;
      case Action::kClickOther:
        win.Click(kOtherButton);
        break;
      case Action::kClose:
        win.SystemCommand(pui::kCloseCommand | 2);
        break;
      case Action::kMinimise:
        win.SystemCommand(kMinimiseCommand);
        break;
    }
    std::atomic<bool> handled{false};
    if (c.result) {
      WaitFor([&] { return win.Finished(); });
    } else {
      // Queued behind the action: once it has run, so has the action.
      win.queue().Post([&] { handled = true; });
      WaitFor([&] { return handled.load() || win.Finished(); });
    }
    // Ends a dialog still open with a code of its own; a dialog already gone never runs it.
    win.queue().Post([&] { dialog->EndDialog(77); });
    win.Join();
    EXPECT_EQ(result, c.result.value_or(77));
    EXPECT_EQ(handler.seen, c.seen);
  }
}

TEST(DialogRules, DialogUnitsRoundToTheNearestPixel) {
  struct Unit {
    int units, base, x_pixels, y_pixels;
  };
  for (const Unit& u : {Unit{0, 6, 0, 0}, Unit{4, 6, 6, 3}, Unit{7, 6, 11, 5},
                        Unit{444, 6, 666, 333}, Unit{417, 13, 1355, 678}, Unit{-3, 6, -5, -2}}) {
    SCOPED_TRACE(u.units);
    EXPECT_EQ(pui::DialogUnitsToPixelsX(u.units, u.base), u.x_pixels);
    EXPECT_EQ(pui::DialogUnitsToPixelsY(u.units, u.base), u.y_pixels);
  }
  // Position and size convert on their own: a control's right edge is its left edge plus its
  // converted width, as the system's dialog manager places controls.
  const pui::ControlTemplate c{1, pui::ControlKind::kStatic, 0, "", 0, 3, 3, 3, 3};
  EXPECT_EQ(pui::ControlRect(c, 6, 13), (pui::Rect{5, 5, 10, 10}));
  const pui::DialogTemplate d{1, "", 444, 417, true, true, "MS Shell Dlg", 9, {}};
  EXPECT_EQ(pui::ClientRect(d, 6, 13), (pui::Rect{0, 0, 666, 678}));
  // Back from pixels (a resized client area): the pixels of a size give that size again, at the
  // base units the backends measure (GTK's fonts, Win32's 96 dpi layout, Wine's 192 dpi).
  for (const int base_x : {5, 6, 7, 8, 13})
    for (const int base_y : {8, 13, 16, 20, 34})
      for (int units = 0; units < 700; ++units) {
        ASSERT_EQ(pui::PixelsToDialogUnitsX(pui::DialogUnitsToPixelsX(units, base_x), base_x),
                  units)
            << base_x;
        ASSERT_EQ(pui::PixelsToDialogUnitsY(pui::DialogUnitsToPixelsY(units, base_y), base_y),
                  units)
            << base_y;
      }
  EXPECT_EQ(pui::PixelsToDialogUnitsX(1000, 6), 667);
  EXPECT_EQ(pui::PixelsToDialogUnitsY(1000, 13), 615);
}

// Which id Enter stands for: the template's default push button; a default style on anything
// but a push button counts for nothing; without a default push button, OK (even when the
// template has no OK button).
TEST(DialogRules, EnterStandsForTheDefaultPushButtonOrOk) {
  using K = pui::ControlKind;
  constexpr std::uint32_t kDef = pui::kStyleVisible | pui::kStyleDefault;
  constexpr std::uint32_t kPlain = pui::kStyleVisible;
  struct Row {
    const char* name;
    std::vector<pui::ControlTemplate> controls;
    int enter_id;
  };
  const Row rows[] = {
      {"no controls", {}, 1},
      {"buttons, none the default",
       {{7, K::kButton, kPlain, "A", 0, 0, 0, 10, 10},
        {8, K::kButton, kPlain, "B", 0, 0, 0, 10, 10}},
       1},
      {"the default button",
       {{7, K::kButton, kPlain, "A", 0, 0, 0, 10, 10}, {8, K::kButton, kDef, "B", 0, 0, 0, 10, 10}},
       8},
      {"default style on a label and a check box only",
       {{5, K::kStatic, kDef, "L", 0, 0, 0, 10, 10},
        {6, K::kCheckBox, kDef, "C", 0, 0, 0, 10, 10},
        {7, K::kButton, kPlain, "A", 0, 0, 0, 10, 10}},
       1},
      {"default style on an edit field before the default button",
       {{5, K::kEdit, kDef, "", 0, 0, 0, 10, 10}, {9, K::kButton, kDef, "B", 0, 0, 0, 10, 10}},
       9},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const pui::DialogTemplate d{1, "", 100, 100, true, true, "MS Shell Dlg", 9, r.controls};
    EXPECT_EQ(pui::DefaultButtonId(d), r.enter_id);
  }
}

// The chooser's filter text as the GTK and Win32 choosers take it apart.
TEST(DialogScaffold, FileFilterIsReadAsDescriptionAndPatternPairs) {
  using F = pui::FileFilter;
  struct Row {
    const char* filter;
    std::vector<F> entries;
  };
  const Row rows[] = {
      {"Flash Programmer File (*.bin)|*.bin||", {F{"Flash Programmer File (*.bin)", "*.bin"}}},
      {"Images|*.bin|All files|*.*||", {F{"Images", "*.bin"}, F{"All files", "*.*"}}},
      {"Images|*.bin", {F{"Images", "*.bin"}}},                 // no closing bars
      {"Images|*.bin|Orphan", {F{"Images", "*.bin"}}},          // a description without its pattern
      {"Images|*.bin||Ignored|*.x||", {F{"Images", "*.bin"}}},  // nothing after the end mark
      {"", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.filter);
    EXPECT_EQ(pui::ParseFileFilter(r.filter), r.entries);
  }
}

// Work queued for a dialog runs only while the dialog lives.
TEST(DialogScaffold, QueuedWorkIsDroppedOnceTheDialogHasEnded) {
  int ran = 0;
  std::function<void()> work;
  {
    pui::DialogLifetime lifetime;
    work = lifetime.WhileAlive([&] { ++ran; });
    work();
    EXPECT_EQ(ran, 1);
  }
  work();
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace vantor::test
