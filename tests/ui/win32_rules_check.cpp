// The shared dialog rules on the real Win32 dialog under Wine: every case of dialog_rules_cases.h
// acted out with the messages the system itself would deliver (a key pressed in the focused
// control, going through the dialog manager's loop; a button's click; a system-menu command), and
// checked against the same expectations as the in-memory window system. OK has the focus, so
// "Enter with Cancel as default" tells our rule apart from the dialog manager's own (it would
// click the focused button). Prints one line per case; exits 1 when one fails, 77 when there
// is no window system.
#include <cstdio>
#include <string>

#include "platform/ui/system_ui.h"
#include "platform/ui/win32/win32_api.h"
#include "tests/ui/dialog_rules_cases.h"

namespace rules = vantor::test::rules;
namespace pui = vantor::platform::ui;

namespace {

constexpr int kStillOpen = 77;

// Acts out `c` on the dialog that has just drawn its first frame (the active one of this thread).
void Act(const rules::Case& c) {
  HWND dialog = GetActiveWindow();
  // Keys go to the focused control, as the system sends them. The focus moves to OK as Tab would
  // move it, which makes OK the dialog manager's default button for now.
  SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, pui::kIdOk)),
               TRUE);
  auto key = [](WPARAM vk) { PostMessageW(GetFocus(), WM_KEYDOWN, vk, 0); };
  auto click = [dialog](int id) { PostMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); };
  switch (c.action) {
    case rules::Action::kEscape:
      key(VK_ESCAPE);
      break;
    case rules::Action::kEnter:
      key(VK_RETURN);
      break;
    case rules::Action::kClickOk:
      click(pui::kIdOk);
      break;
    case rules::Action::kClickCancel:
      click(pui::kIdCancel);
      break;
    case rules::Action::kClickOther:
      click(rules::kOtherButton);
      break;
    case rules::Action::kClose:
      PostMessageW(dialog, WM_SYSCOMMAND, pui::kCloseCommand | 2, 0);
      break;
    case rules::Action::kMinimise:
      PostMessageW(dialog, WM_SYSCOMMAND, rules::kMinimiseCommand, 0);
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int failures = 0;
  rules::NoResources resources;
  for (const rules::Case& c : rules::Cases()) {
    // A window system per case: what a case leaves queued goes with it.
    pui::SystemUi system = pui::MakeSystemUi(argc, argv);
    if (!system.backend || !system.instrumentation) {
      std::printf("no window system: %s\n", system.why.c_str());
      return 77;
    }
    pui::Instrumentation& probe = *system.instrumentation;
    const rules::RulesDialog d(c);
    rules::RecordingHandler handler;
    handler.take_command = c.take_command;
    handler.take_system_command = c.take_system_command;
    std::unique_ptr<pui::Dialog> dialog =
        system.backend->MakeDialog(d.tmpl, handler, resources, nullptr);
    probe.OnFirstFrame([&] {
      Act(c);
      // Queued behind the action: a dialog still open once it has run ends with a code of its own.
      probe.Post([&] { probe.EndTopDialog(kStillOpen); });
    });
    const int result = dialog->DoModal();
    const int expected = c.result.value_or(kStillOpen);
    const bool ok = result == expected && handler.seen == c.seen;
    if (!ok) ++failures;
    std::printf("%s %s: ended with %d (expected %d), handler saw %s (expected %s)\n",
                ok ? "ok  " : "FAIL", c.name, result, expected, rules::Joined(handler.seen).c_str(),
                rules::Joined(c.seen).c_str());
  }
  std::printf(failures ? "%d case(s) failed\n" : "all cases pass\n", failures);
  return failures ? 1 : 0;
}
