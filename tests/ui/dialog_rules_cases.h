// The cases of the shared dialog rules (platform/ui/dialog_rules.h): what Esc, Enter, the buttons
// and the close command do to a small dialog of three buttons, and what its handler sees. Every
// window backend is checked against this one table: the in-memory one in dialog_rules_test.cpp,
// the Win32 one under Wine in win32_rules_check.cpp, the GTK one under Xvfb in gtk_rules_check.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/dialog_rules.h"

namespace vantor::test::rules {

namespace pui = platform::ui;

inline constexpr int kOtherButton = 1001;
inline constexpr std::uint32_t kMinimiseCommand = 0xF020;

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

inline std::vector<Case> Cases() {
  const std::string ok = "command " + std::to_string(pui::kIdOk);
  const std::string cancel = "command " + std::to_string(pui::kIdCancel);
  const std::string other = "command " + std::to_string(kOtherButton);
  const std::string close_low = "system " + std::to_string(pui::kCloseCommand | 2);
  const std::string minimise = "system " + std::to_string(kMinimiseCommand);
  return {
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
}

// The dialog of one case: OK, Cancel and another button, one of the first two the default.
struct RulesDialog {
  explicit RulesDialog(const Case& c)
      : controls{{
            {pui::kIdOk, pui::ControlKind::kButton,
             pui::kStyleVisible | pui::kStyleTabStop |
                 (c.cancel_is_default ? 0u : pui::kStyleDefault),
             "OK", 0, 10, 10, 50, 14},
            {pui::kIdCancel, pui::ControlKind::kButton,
             pui::kStyleVisible | pui::kStyleTabStop |
                 (c.cancel_is_default ? pui::kStyleDefault : 0u),
             "Cancel", 0, 70, 10, 50, 14},
            {kOtherButton, pui::ControlKind::kButton, pui::kStyleVisible | pui::kStyleTabStop,
             "Other", 0, 130, 10, 50, 14},
        }},
        tmpl{1, "Rules", 200, 40, true, true, "MS Shell Dlg", 9, controls} {}
  std::array<pui::ControlTemplate, 3> controls;
  pui::DialogTemplate tmpl;
};

// A list of recorded commands as the checks print it: "[1, 2]".
inline std::string Joined(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += (out.empty() ? "" : ", ") + s;
  return "[" + out + "]";
}

}  // namespace vantor::test::rules
