// Accessible names, Tab, moving and resizing on the real Win32 dialog under Wine: a progress bar
// named by SetAccessibleName has a hidden static label just before it among the dialog's children
// holding the name (the label a screen reader names such a control by), renamed in place; the
// dialog manager's Tab reaches every bar with a tab stop; Move puts a control at its dialog units
// as the template's layout would; a resizable dialog resized by the program tells its handler the
// new size in dialog units. What the system's accessibility layer itself answers for the bar's
// name is printed too. Prints one line per check; exits 1 when one fails, 77 when there is no
// window system.
#include <oleacc.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/ui/dialog_rules.h"
#include "platform/ui/system_ui.h"
#include "platform/ui/win32/win32_api.h"
#include "platform/windows/text.h"

namespace pui = vantor::platform::ui;
using vantor::platform::windows::Utf8FromWide;

namespace {

constexpr int kBarA = 10, kBarB = 11, kCaption = 12;
const pui::ControlTemplate kControls[] = {
    {kCaption, pui::ControlKind::kStatic, pui::kStyleVisible, "Tiles", 0, 7, 7, 100, 10},
    {kBarA, pui::ControlKind::kProgress, pui::kStyleVisible | pui::kStyleTabStop, "", 0, 7, 20, 100,
     10},
    {kBarB, pui::ControlKind::kProgress, pui::kStyleVisible | pui::kStyleTabStop, "", 0, 7, 34, 100,
     10},
    {pui::kIdOk, pui::ControlKind::kButton, pui::kStyleVisible | pui::kStyleTabStop, "OK", 0, 7, 50,
     50, 14},
};

struct NoResources final : pui::Resources {
  const pui::Bitmap* BitmapById(int) const override { return nullptr; }
  const pui::Icon* IconById(int) const override { return nullptr; }
  std::string StringById(int) const override { return {}; }
};

struct Handler final : pui::DialogHandler {
  std::vector<std::pair<int, int>> sizes;
  void OnSize(int cx, int cy) override { sizes.emplace_back(cx, cy); }
};

int failures = 0;
void Expect(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++failures;
}

std::string TextOf(HWND h) {
  wchar_t buf[512] = {};
  GetWindowTextW(h, buf, 512);
  return Utf8FromWide(buf);
}

std::string ClassOf(HWND h) {
  wchar_t buf[64] = {};
  GetClassNameW(h, buf, 64);
  return Utf8FromWide(buf);
}

// What the system's accessibility layer names the control (empty when it has no name).
std::string AccessibleNameOf(HWND h) {
  IAccessible* acc = nullptr;
  if (FAILED(AccessibleObjectFromWindow(h, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                        reinterpret_cast<void**>(&acc))) ||
      !acc)
    return "(no accessible object)";
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  std::string out;
  if (acc->get_accName(self, &name) == S_OK && name) out = Utf8FromWide(name);
  if (name) SysFreeString(name);
  acc->Release();
  return out;
}

int Children(HWND dialog) {
  int n = 0;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) ++n;
  return n;
}

void Check(pui::Dialog& dialog, pui::Instrumentation& probe, Handler& handler) {
  HWND dlg = GetActiveWindow();
  const std::string name_a = "Bench 1: Downloading, 40%";
  const std::string name_b = "Bench 2: FAIL, 99%, checksum \u00d7";
  dialog.GetDlgItem(kBarA)->SetAccessibleName(name_a);
  dialog.GetDlgItem(kBarB)->SetAccessibleName(name_b);
  for (const auto& [id, name] : {std::pair{kBarA, name_a}, std::pair{kBarB, name_b}}) {
    HWND bar = GetDlgItem(dlg, id);
    HWND label = GetWindow(bar, GW_HWNDPREV);
    Expect(label && (ClassOf(label) == "Static" || ClassOf(label) == "STATIC") &&
               !IsWindowVisible(label) && TextOf(label) == name,
           "bar " + std::to_string(id) + ": a hidden static label just before it reads \"" +
               (label ? TextOf(label) : std::string("(none)")) + "\"");
    std::printf("     the accessibility layer names bar %d \"%s\"\n", id,
                AccessibleNameOf(bar).c_str());
  }
  // Renamed in place; the same name again changes nothing.
  const int children = Children(dlg);
  dialog.GetDlgItem(kBarA)->SetAccessibleName("Bench 1: PASS, 100%");
  dialog.GetDlgItem(kBarA)->SetAccessibleName("Bench 1: PASS, 100%");
  Expect(Children(dlg) == children &&
             TextOf(GetWindow(GetDlgItem(dlg, kBarA), GW_HWNDPREV)) == "Bench 1: PASS, 100%",
         "a new name replaces the old one in the same label");

  // Tab, as the dialog manager moves the focus: OK, then each bar, then OK again.
  SetFocus(GetDlgItem(dlg, pui::kIdOk));
  std::vector<int> order;
  for (int i = 0; i < 3; ++i) {
    SendMessageW(dlg, WM_NEXTDLGCTL, 0, FALSE);
    order.push_back(GetDlgCtrlID(GetFocus()));
  }
  Expect(order == std::vector<int>{kBarA, kBarB, pui::kIdOk},
         "Tab reaches both bars: " + std::to_string(order[0]) + ", " + std::to_string(order[1]) +
             ", " + std::to_string(order[2]));

  // Moved by dialog units, as the template's layout scales them (96 dpi: 1.5 × 2 pixels).
  dialog.GetDlgItem(kBarB)->Move(120, 40, 60, 12);
  RECT r;
  GetWindowRect(GetDlgItem(dlg, kBarB), &r);
  MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
  Expect(r.left == 180 && r.top == 80 && r.right - r.left == 90 && r.bottom - r.top == 24,
         "moved to " + std::to_string(r.left) + "," + std::to_string(r.top) + " " +
             std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) +
             " (expected 180,80 90x24)");

  // Resized: the handler hears the client area in dialog units.
  handler.sizes.clear();
  const bool resized = probe.ResizeTopDialog(450, 300);
  RECT client;
  GetClientRect(dlg, &client);
  Expect(resized && client.right == 450 && client.bottom == 300 && !handler.sizes.empty() &&
             handler.sizes.back() == std::pair{300, 150},
         "resized to " + std::to_string(client.right) + "x" + std::to_string(client.bottom) +
             "; the handler heard " +
             (handler.sizes.empty() ? std::string("nothing")
                                    : std::to_string(handler.sizes.back().first) + "x" +
                                          std::to_string(handler.sizes.back().second)) +
             " dialog units (expected 300x150)");
  Expect((GetWindowLongW(dlg, GWL_STYLE) & WS_THICKFRAME) != 0, "the window has a sizing border");
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  CoInitialize(nullptr);
  pui::SystemUi system = pui::MakeSystemUi(argc, argv);
  if (!system.backend || !system.instrumentation) {
    std::printf("no window system: %s\n", system.why.c_str());
    return 77;
  }
  pui::Instrumentation& probe = *system.instrumentation;
  pui::DialogTemplate tmpl{1, "Names", 200, 80, true, true, "MS Shell Dlg", 8, kControls};
  tmpl.resizable = true;
  NoResources resources;
  Handler handler;
  std::unique_ptr<pui::Dialog> dialog =
      system.backend->MakeDialog(tmpl, handler, resources, nullptr);
  probe.OnFirstFrame([&] {
    Check(*dialog, probe, handler);
    probe.Post([&] { probe.EndTopDialog(pui::kIdOk); });
  });
  dialog->DoModal();
  CoUninitialize();
  std::printf(failures ? "%d check(s) failed\n" : "all checks pass\n", failures);
  return failures ? 1 : 0;
}
