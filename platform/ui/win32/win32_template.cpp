#include "platform/ui/win32/win32_template.h"

#include <algorithm>
#include <string>

#include "platform/ui/dialog_rules.h"
#include "platform/ui/dpi_scale.h"
#include "platform/ui/win32/win32_dialog.h"
#include "platform/windows/text.h"

namespace vantor::platform::ui::win32 {

using platform::windows::WideFromUtf8Lenient;

namespace {

// Window class and styles of one control of a template.
struct ControlClass {
  DWORD style = 0;
  DWORD ex_style = 0;
  WORD atom = 0;                  // a predefined class, or 0
  const wchar_t* name = nullptr;  // a registered class by name
};

// The atoms by which a template names the system's predefined control classes.
constexpr WORD kButtonClassAtom = 0x0080;
constexpr WORD kEditClassAtom = 0x0081;
constexpr WORD kStaticClassAtom = 0x0082;

ControlClass ClassOf(const ControlTemplate& c) {
  ControlClass out;
  const std::uint32_t s = c.style;
  out.style = WS_CHILD;
  if (s & kStyleVisible) out.style |= WS_VISIBLE;
  if (s & kStyleTabStop) out.style |= WS_TABSTOP;
  if (s & kStyleGroup) out.style |= WS_GROUP;
  if (s & kStyleBorder) out.style |= WS_BORDER;
  if (s & kStyleTransparent) out.ex_style |= WS_EX_TRANSPARENT;
  const bool multiline = (s & kStyleMultiline) != 0;
  switch (c.kind) {
    case ControlKind::kStatic:
      out.atom = kStaticClassAtom;
      if (s & kStyleCenter) out.style |= SS_CENTER;
      if (s & kStyleCenterImage) out.style |= SS_CENTERIMAGE;
      if (s & kStyleNoPrefix) out.style |= SS_NOPREFIX;
      break;
    case ControlKind::kPicture:
      out.atom = kStaticClassAtom;
      out.style |= SS_BITMAP;
      if (s & kStyleRealSize) out.style |= SS_REALSIZEIMAGE;
      if (s & kStyleCenterImage) out.style |= SS_CENTERIMAGE;
      break;
    case ControlKind::kIcon:
      out.atom = kStaticClassAtom;
      out.style |= SS_ICON;
      break;
    case ControlKind::kEdit:
    case ControlKind::kRichText:
      if (c.kind == ControlKind::kEdit)
        out.atom = kEditClassAtom;
      else
        out.name = kRichEditClass;
      if (multiline) out.style |= ES_MULTILINE;
      if (s & kStyleAutoScroll) out.style |= multiline ? ES_AUTOVSCROLL : ES_AUTOHSCROLL;
      if (s & kStyleReadOnly) out.style |= ES_READONLY;
      if (s & kStyleCenter) out.style |= ES_CENTER;
      break;
    case ControlKind::kButton:
      out.atom = kButtonClassAtom;
      out.style |= (s & kStyleDefault) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
      break;
    case ControlKind::kCheckBox:
      out.atom = kButtonClassAtom;
      out.style |= BS_AUTOCHECKBOX;
      break;
    case ControlKind::kProgress:
      out.name = PROGRESS_CLASSW;
      if (s & kStyleSmooth) out.style |= PBS_SMOOTH;
      break;
  }
  return out;
}

// The dialog style every template gets: a modal frame with a caption and the template's font.
DWORD DialogStyleOf(const DialogTemplate& t) {
  DWORD style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS;
  if (t.system_menu) style |= WS_SYSMENU;
  // A resizable dialog has a sizing border and can be maximised.
  if (t.resizable) style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
  if (t.centered) style |= DS_CENTER;
  return style;
}

}  // namespace

// A DLGTEMPLATEEX with its DLGITEMTEMPLATEEX records, as 16-bit words (the structure's own
// alignment; items start on 32-bit boundaries of the template).
std::vector<WORD> BuildDialogTemplate(const DialogTemplate& t) {
  std::vector<WORD> w;
  auto word = [&](unsigned v) { w.push_back(static_cast<WORD>(v)); };
  auto dword = [&](DWORD v) {
    word(v & 0xFFFF);
    word(v >> 16);
  };
  auto text = [&](std::string_view s) {
    for (wchar_t c : WideFromUtf8Lenient(s)) word(static_cast<WORD>(c));
    word(0);
  };
  word(1);       // dlgVer
  word(0xFFFF);  // signature of the extended template
  dword(0);      // helpID
  dword(0);      // exStyle
  dword(DialogStyleOf(t));
  word(static_cast<unsigned>(t.controls.size()));
  word(0);  // x
  word(0);  // y
  word(static_cast<unsigned>(t.cx));
  word(static_cast<unsigned>(t.cy));
  word(0);  // no menu
  word(0);  // the dialog class
  text(t.caption);
  word(static_cast<unsigned>(t.font_points));
  word(FW_NORMAL);
  word(static_cast<unsigned>(DEFAULT_CHARSET) << 8);  // italic 0, then the character set
  text(t.font_face);
  for (const ControlTemplate& c : t.controls) {
    if (w.size() % 2) word(0);
    const ControlClass cls = ClassOf(c);
    dword(0);  // helpID
    dword(cls.ex_style);
    dword(cls.style);
    word(static_cast<unsigned>(c.x));
    word(static_cast<unsigned>(c.y));
    word(static_cast<unsigned>(c.cx));
    word(static_cast<unsigned>(c.cy));
    dword(static_cast<DWORD>(c.id));
    if (cls.atom) {
      word(0xFFFF);
      word(cls.atom);
    } else {
      for (const wchar_t* p = cls.name; *p; ++p) word(static_cast<WORD>(*p));
      word(0);
    }
    // Pictures and icons are handed over after creation; their title stays empty.
    text(c.kind == ControlKind::kPicture || c.kind == ControlKind::kIcon ? std::string_view()
                                                                         : c.text);
    word(0);  // no creation data
  }
  return w;
}

Rect ClientRectForDpi(const DialogTemplate& t, int dpi) {
  return ScaleRectForDpi(ClientRect(t, kLayoutBaseX, kLayoutBaseY), dpi);
}

int PixelsToDialogUnitsXForDpi(int pixels, int dpi) {
  return MulDiv(pixels, 4 * kBaseDpi, kLayoutBaseX * (dpi > 0 ? dpi : kBaseDpi));
}

int PixelsToDialogUnitsYForDpi(int pixels, int dpi) {
  return MulDiv(pixels, 8 * kBaseDpi, kLayoutBaseY * (dpi > 0 ? dpi : kBaseDpi));
}

Rect ControlRectForDpi(const ControlTemplate& c, int dpi) {
  return ScaleRectForDpi(ControlRect(c, kLayoutBaseX, kLayoutBaseY), dpi);
}

void SizeDialogForDpi(HWND dialog, const DialogTemplate& t, int dpi) {
  RECT window, client;
  if (!GetWindowRect(dialog, &window)) {
    ReportFailure("GetWindowRect", "dialog " + std::to_string(t.id), GetLastError());
    return;
  }
  if (!GetClientRect(dialog, &client)) {
    ReportFailure("GetClientRect", "dialog " + std::to_string(t.id), GetLastError());
    return;
  }
  // The frame and caption stay as the system draws them round the new client area.
  const Rect want = ClientRectForDpi(t, dpi);
  const int w = (window.right - window.left) - client.right + want.Width();
  const int h = (window.bottom - window.top) - client.bottom + want.Height();
  int x = window.left, y = window.top;
  if (t.centered) {
    x += ((window.right - window.left) - w) / 2;
    y += ((window.bottom - window.top) - h) / 2;
  }
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT& work = monitor.rcWork;
    x = std::max(std::min(x, static_cast<int>(work.right) - w), static_cast<int>(work.left));
    y = std::max(std::min(y, static_cast<int>(work.bottom) - h), static_cast<int>(work.top));
  }
  if (!SetWindowPos(dialog, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE))
    ReportFailure("SetWindowPos",
                  "dialog " + std::to_string(t.id) + " to " + std::to_string(want.Width()) + "x" +
                      std::to_string(want.Height()),
                  GetLastError());
}

void PlaceControlForDpi(HWND control, const ControlTemplate& c, int dpi) {
  const Rect r = ControlRectForDpi(c, dpi);
  if (!MoveWindow(control, r.left, r.top, r.Width(), r.Height(), FALSE))
    ReportFailure("MoveWindow", "control " + std::to_string(c.id), GetLastError());
}

}  // namespace vantor::platform::ui::win32
