// The rules every window backend shares (platform/ui/dialog_rules.h): what Esc, Enter, the
// buttons and the close command do, checked through the in-memory window system, and how dialog
// units become pixels. The GTK and Win32 backends call the same functions.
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

#include "platform/ui/headless/headless.h"

namespace vantor::test {
namespace {

namespace pui = platform::ui;

constexpr int kOtherButton = 1001;

// Waits until `done` holds, for at most five seconds.
void WaitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class NoResources final : public pui::Resources {
 public:
  const pui::Bitmap* BitmapById(int) const override { return nullptr; }
  const pui::Icon* IconById(int) const override { return nullptr; }
  std::string StringById(int) const override { return {}; }
};

// Records what reached it; takes over the one command it is told to.
class RecordingHandler final : public pui::DialogHandler {
 public:
  std::optional<int> take_command;
  std::optional<std::uint32_t> take_system_command;
  std::vector<std::string> seen;

  bool OnCommand(int id) override {
    seen.push_back("command " + std::to_string(id));
    return take_command == id;
  }
  bool OnSysCommand(std::uint32_t command) override {
    seen.push_back("system " + std::to_string(command));
    return take_system_command == command;
  }
};

enum class Action { kEscape, kEnter, kClickOk, kClickCancel, kClickOther, kClose, kMinimise };

struct Case {
  const char* name;
  Action action;
  bool cancel_is_default;  // the template's default button is Cancel rather than OK
  std::optional<int> take_command;
  std::optional<std::uint32_t> take_system_command;
  std::vector<std::string> seen;
  std::optional<int> result;  // how the dialog ended; nullopt: still open
};

TEST(DialogRules, KeysButtonsAndCloseActAlikeOnEveryBackend) {
  const std::string ok = "command " + std::to_string(pui::kIdOk);
  const std::string cancel = "command " + std::to_string(pui::kIdCancel);
  const std::string other = "command " + std::to_string(kOtherButton);
  const std::string close = "system " + std::to_string(pui::kCloseCommand);
  const std::string close_low = "system " + std::to_string(pui::kCloseCommand | 2);
  const std::string minimise = "system " + std::to_string(0xF020);
  const std::vector<Case> cases = {
      {"Esc is Cancel", Action::kEscape, false, {}, {}, {cancel}, pui::kIdCancel},
      {"Esc taken by the handler", Action::kEscape, false, pui::kIdCancel, {}, {cancel}, {}},
      {"Enter is the default button", Action::kEnter, false, {}, {}, {ok}, pui::kIdOk},
      {"Enter with Cancel as default", Action::kEnter, true, {}, {}, {cancel}, pui::kIdCancel},
      {"Enter taken by the handler", Action::kEnter, false, pui::kIdOk, {}, {ok}, {}},
      {"OK ends with OK", Action::kClickOk, false, {}, {}, {ok}, pui::kIdOk},
      {"Cancel ends with Cancel", Action::kClickCancel, false, {}, {}, {cancel}, pui::kIdCancel},
      {"another button does not end it", Action::kClickOther, false, {}, {}, {other}, {}},
      {"close is Cancel", Action::kClose, false, {}, {}, {close_low, cancel}, pui::kIdCancel},
      {"close taken as a system command",
       Action::kClose,
       false,
       {},
       pui::kCloseCommand | 2,
       {close_low},
       {}},
      {"close taken as Cancel", Action::kClose, false, pui::kIdCancel, {}, {close_low, cancel}, {}},
      {"minimise is the system's", Action::kMinimise, false, {}, {}, {minimise}, {}},
  };
  NoResources resources;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::array<pui::ControlTemplate, 3> controls = {{
        {pui::kIdOk, pui::ControlKind::kButton,
         pui::kStyleVisible | (c.cancel_is_default ? 0u : pui::kStyleDefault), "OK", 0, 10, 10, 50,
         14},
        {pui::kIdCancel, pui::ControlKind::kButton,
         pui::kStyleVisible | (c.cancel_is_default ? pui::kStyleDefault : 0u), "Cancel", 0, 70, 10,
         50, 14},
        {kOtherButton, pui::ControlKind::kButton, pui::kStyleVisible, "Other", 0, 130, 10, 50, 14},
    }};
    const pui::DialogTemplate tmpl{1, "Rules", 200, 40, true, true, "MS Shell Dlg", 9, controls};
    RecordingHandler handler;
    handler.take_command = c.take_command;
    handler.take_system_command = c.take_system_command;
    pui::headless::HeadlessBackend win;
    std::unique_ptr<pui::Dialog> dialog = win.MakeDialog(tmpl, handler, resources, nullptr);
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
        win.SystemCommand(0xF020);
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
}

}  // namespace
}  // namespace vantor::test
