// A usage error of a station window program on the real Win32 window system under Wine: the
// message box opens with the program's name as its caption, the error and the usage, and once
// answered the program ends with the usage status, the error on standard error too. Prints one
// line per check; exits 1 when one fails, 77 when there is no window system.
#include <cstdio>
#include <string>

#include "platform/ui/system_ui.h"
#include "platform/ui/win32/win32_api.h"
#include "platform/windows/text.h"
#include "ui/station/station_app.h"

namespace pui = vantor::platform::ui;
using vantor::platform::windows::Utf8FromWide;

namespace {

int g_failures = 0;
void Expect(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++g_failures;
}

struct Seen {
  bool box = false;
  std::string caption, text;
} g_seen;
HHOOK g_hook = nullptr;

std::string WindowText(HWND w) {
  wchar_t text[2048] = {};
  GetWindowTextW(w, text, 2048);
  return Utf8FromWide(text);
}

// When the box becomes active, as the user sees it: read it, then press its OK button.
LRESULT CALLBACK OnCbt(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_ACTIVATE && !g_seen.box) {
    const HWND box = reinterpret_cast<HWND>(wparam);
    g_seen.box = true;
    g_seen.caption = WindowText(box);
    EnumChildWindows(
        box,
        [](HWND child, LPARAM) -> BOOL {
          wchar_t cls[32] = {};
          GetClassNameW(child, cls, 32);
          if (std::wstring(cls) == L"Static") g_seen.text += WindowText(child);
          return TRUE;
        },
        0);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  }
  return CallNextHookEx(g_hook, code, wparam, lparam);
}

std::string Contents(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buf[512];
  while (const std::size_t n = std::fread(buf, 1, sizeof buf, file)) text.append(buf, n);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  pui::SystemUi system = pui::MakeSystemUi(argc, argv);
  if (!system.backend) {
    std::printf("no window system: %s\n", system.why.c_str());
    return 77;
  }
  g_hook = SetWindowsHookExW(WH_CBT, &OnCbt, nullptr, GetCurrentThreadId());
  Expect(g_hook != nullptr, "the check watches the thread's windows");
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  vantor::ui::StationArgs args;
  const std::optional<int> status =
      vantor::ui::ReadStationCommandLine({"--bogus"}, true, out, err, system.backend.get(), &args);
  if (g_hook) UnhookWindowsHookEx(g_hook);
  Expect(status == vantor::ui::kUsageStatus, "the program ends with the usage status");
  Expect(g_seen.box, "a message box opened");
  Expect(g_seen.caption == "vantor-station-demo", "its caption is the program: " + g_seen.caption);
  Expect(g_seen.text.find("unknown option --bogus") != std::string::npos,
         "it says what is wrong: " + g_seen.text);
  Expect(g_seen.text.find("usage: vantor-station-demo [--jobs N]") != std::string::npos,
         "it shows the usage");
  Expect(Contents(err) == "vantor-station-demo: unknown option --bogus (try --help)\n",
         "the error is on standard error too");
  Expect(Contents(out).empty(), "nothing on standard output");
  return g_failures == 0 ? 0 : 1;
}
