// The controls of the Win32 window system: the dialog manager makes them from the template; here
// they get their pictures and icons, and every change runs on the user-interface thread whatever
// thread asks.
#include "platform/ui/win32/win32_dialog.h"
#include "platform/ui/win32/win32_drawing.h"
#include "platform/ui/win32/win32_template.h"

namespace vantor::platform::ui::win32 {

std::wstring WindowTextWide(HWND hwnd) {
  const int n = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  const int got = GetWindowTextW(hwnd, text.data(), n + 1);
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return text;
}

std::string WindowText(HWND hwnd) {
  return Utf8FromWide(WindowTextWide(hwnd));
}

void Win32Control::SetText(std::string_view text) {
  RunOnUiThread(
      [this, s = std::string(text)] { SetWindowTextW(hwnd_, WideFromUtf8Lenient(s).c_str()); });
}

std::string Win32Control::GetText() {
  std::string out;
  RunOnUiThread([&] { out = WindowText(hwnd_); });
  return out;
}

void Win32Control::Show(bool visible) {
  RunOnUiThread([this, visible] { ShowWindow(hwnd_, visible ? SW_SHOW : SW_HIDE); });
}

bool Win32Control::IsVisible() {
  return (GetWindowLongW(hwnd_, GWL_STYLE) & WS_VISIBLE) != 0;
}

void Win32Control::SetFont(const FontDesc& font, bool redraw) {
  RunOnUiThread([this, font, redraw] {
    HFONT h = dialog_.backend().gdi().FontFor(font);
    font_ = h;
    SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(h), redraw);
  });
}

void Win32Control::SetImage(const Bitmap* bitmap) {
  RunOnUiThread([this, bitmap] {
    HBITMAP hb = bitmap ? dialog_.backend().gdi().BitmapFor(*bitmap, false) : nullptr;
    SendMessageW(hwnd_, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(hb));
  });
}

void Win32Control::SetRange(int low, int high) {
  RunOnUiThread([this, low, high] { SendMessageW(hwnd_, PBM_SETRANGE32, low, high); });
}

void Win32Control::SetPos(int pos) {
  RunOnUiThread([this, pos] { SendMessageW(hwnd_, PBM_SETPOS, static_cast<WPARAM>(pos), 0); });
}

bool Win32Control::GetCheck() {
  bool c = false;
  RunOnUiThread([&] { c = SendMessageW(hwnd_, BM_GETCHECK, 0, 0) == BST_CHECKED; });
  return c;
}

void Win32Control::SetCheck(bool checked) {
  RunOnUiThread([this, checked] {
    SendMessageW(hwnd_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  });
}

void Win32Control::SetBackgroundColour(Colour colour) {
  if (t_.kind != ControlKind::kRichText) return;
  RunOnUiThread([this, colour] { SendMessageW(hwnd_, EM_SETBKGNDCOLOR, 0, colour); });
}

void Win32Control::SetDefaultTextColour(Colour colour) {
  if (t_.kind != ControlKind::kRichText) return;
  RunOnUiThread([this, colour] {
    CHARFORMAT2W cf{};
    cf.cbSize = sizeof(cf);
    cf.dwMask = CFM_COLOR;
    cf.dwEffects = 0;  // not the automatic colour
    cf.crTextColor = colour;
    SendMessageW(hwnd_, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf));
    // Text already in the box is drawn in the new default colour too (some rich edit
    // versions keep the old format on text that was there before).
    SendMessageW(hwnd_, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&cf));
    text_colour_ = colour;
    InvalidateRect(hwnd_, nullptr, TRUE);
  });
}

void Win32Control::SetAccessibleName(std::string_view name) {
  // Labels, buttons and check boxes are named by their own text, which they show. Any other
  // control is named, as the system's accessibility support names it, by the static label just
  // before it among the dialog's children: here a hidden one of our own.
  if (t_.kind == ControlKind::kStatic || t_.kind == ControlKind::kButton ||
      t_.kind == ControlKind::kCheckBox)
    return;
  RunOnUiThread([this, n = std::string(name)] {
    if (!name_label_) {
      name_label_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_NOPREFIX, 0, 0, 0, 0,
                                    GetParent(hwnd_), nullptr, GetModuleHandleW(nullptr), nullptr);
      if (!name_label_) {
        ReportFailure("CreateWindowExW", "the name label of control " + std::to_string(t_.id),
                      GetLastError());
        return;
      }
      HWND before = GetWindow(hwnd_, GW_HWNDPREV);
      if (!SetWindowPos(name_label_, before ? before : HWND_TOP, 0, 0, 0, 0,
                        SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE))
        ReportFailure("SetWindowPos", "the name label of control " + std::to_string(t_.id),
                      GetLastError());
    }
    const std::wstring wide = WideFromUtf8Lenient(n);
    if (WindowTextWide(name_label_) != wide) SetWindowTextW(name_label_, wide.c_str());
  });
}

void Win32Control::Move(int x, int y, int cx, int cy) {
  RunOnUiThread([this, x, y, cx, cy] {
    const ControlTemplate moved{t_.id, t_.kind, t_.style, {}, 0, x, y, cx, cy};
    const Rect r = ControlRectForDpi(moved, dialog_.dpi());
    int w = r.Width(), h = r.Height();
    if (t_.kind == ControlKind::kPicture || t_.kind == ControlKind::kIcon) {
      // A picture keeps the size it took for its image.
      RECT now;
      if (GetWindowRect(hwnd_, &now)) {
        w = now.right - now.left;
        h = now.bottom - now.top;
      }
    }
    if (!MoveWindow(hwnd_, r.left, r.top, w, h, TRUE))
      ReportFailure("MoveWindow", "control " + std::to_string(t_.id), GetLastError());
  });
}

void Win32Control::Subclass(WNDPROC proc) {
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  old_proc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
}

void Win32Control::Attach(const Resources& resources) {
  GdiObjects& gdi = dialog_.backend().gdi();
  switch (t_.kind) {
    case ControlKind::kPicture:
      if (const Bitmap* b = resources.BitmapById(t_.image)) {
        HBITMAP hb = gdi.BitmapFor(*b, false);
        SendMessageW(hwnd_, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(hb));
      }
      break;
    case ControlKind::kIcon:
      if (HICON hi = gdi.IconFor(resources.IconById(t_.image), GetSystemMetrics(SM_CXICON)))
        SendMessageW(hwnd_, STM_SETICON, reinterpret_cast<WPARAM>(hi), 0);
      break;
    case ControlKind::kProgress:
      // Watches the bar's painting, for the measurement of the progress display.
      Subclass(&ProgressProc);
      break;
    case ControlKind::kRichText:
      if (t_.style & kStyleTransparent) Subclass(&TransparentTextProc);
      break;
    default:
      break;
  }
}

LRESULT CALLBACK Win32Control::ProgressProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* c = reinterpret_cast<Win32Control*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  const LRESULT r = CallWindowProcW(c->old_proc_, hwnd, msg, wp, lp);
  if (msg == WM_PAINT) {
    // A bar with a tab stop shows the keyboard focus as a dotted rectangle inside its border (one
    // without takes the focus only when the dialog has nothing else to give it to, and shows
    // nothing of it).
    if ((c->t_.style & kStyleTabStop) && GetFocus() == hwnd) {
      if (HDC dc = GetDC(hwnd)) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        InflateRect(&rc, -1, -1);
        DrawFocusRect(dc, &rc);
        ReleaseDC(hwnd, dc);
      }
    }
    c->dialog_.backend().ProgressDrawn(static_cast<int>(SendMessageW(hwnd, PBM_GETPOS, 0, 0)));
  } else if ((msg == WM_SETFOCUS || msg == WM_KILLFOCUS) && (c->t_.style & kStyleTabStop)) {
    InvalidateRect(hwnd, nullptr, TRUE);
  } else if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(c->old_proc_));
  }
  return r;
}

}  // namespace vantor::platform::ui::win32
