// The dialog of the Win32 window system: made by the system's dialog manager from the template in
// memory, run modally, and served by our dialog procedure (painting in win32_drawing.cpp); its
// message boxes, noted as they open so that a closing dialog can end them; the file chooser.
#include "platform/ui/win32/win32_dialog.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/time/debug_output.h"
#include "platform/ui/win32/win32_drawing.h"
#include "platform/ui/win32/win32_template.h"

namespace vantor::platform::ui::win32 {

namespace {

// While a message box is being made on this thread, the hook notes its window (the first
// top-level window made) with the backend, so that closing the dialog can end the box.
thread_local Win32Backend* t_box_backend = nullptr;
thread_local HWND* t_box_slot = nullptr;
thread_local HHOOK t_box_hook = nullptr;

LRESULT CALLBACK BoxHook(int code, WPARAM wp, LPARAM lp) {
  if (code == HCBT_CREATEWND && t_box_slot && !*t_box_slot) {
    const auto* cbt = reinterpret_cast<const CBT_CREATEWNDW*>(lp);
    if (!(cbt->lpcs->style & WS_CHILD)) {
      *t_box_slot = reinterpret_cast<HWND>(wp);
      t_box_backend->AddMessageBox(*t_box_slot);
    }
  }
  return CallNextHookEx(t_box_hook, code, wp, lp);
}

}  // namespace

int Win32Dialog::DoModal() {
  const std::vector<WORD> tmpl = BuildDialogTemplate(t_);
  // Like the application framework, a dialog without a parent is owned by the dialog open
  // below it, which stays disabled while this one runs.
  HWND owner = backend_.dialogs_.empty() ? nullptr : backend_.dialogs_.back()->hwnd_;
  const INT_PTR r = DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                            reinterpret_cast<LPCDLGTEMPLATEW>(tmpl.data()), owner,
                                            &DialogProc, reinterpret_cast<LPARAM>(this));
  hwnd_ = nullptr;
  if (!made_) {
    // -1 with the system's reason; a dialog ended in WM_INITDIALOG's place cannot happen here.
    std::string what = "dialog ";
    what.append(std::to_string(t_.id)).append(" \"").append(t_.caption).append("\"");
    ReportFailure("DialogBoxIndirectParamW", what, r == -1 ? GetLastError() : ERROR_SUCCESS);
    return -1;
  }
  return result_;
}

void Win32Dialog::EndDialog(int result) {
  if (!backend_.queue_.OnUiThread()) {
    if (hwnd_) PostMessageW(hwnd_, kEndDialogMessage, static_cast<WPARAM>(result), 0);
    return;
  }
  result_ = result;
  ended_ = true;
  // Dialogs opened over this one, and message boxes over any of them, go with it.
  auto& v = backend_.dialogs_;
  auto self = std::find(v.begin(), v.end(), this);
  if (self != v.end()) {
    for (auto it = v.end(); it != self + 1;) {
      --it;
      (*it)->EndDialog(kIdCancel);
    }
  }
  EndMessageBoxes(hwnd_);
  if (hwnd_) ::EndDialog(hwnd_, result);
}

void Win32Dialog::EndMessageBoxes(HWND owner) {
  for (void* p : backend_.MessageBoxes()) {
    HWND box = static_cast<HWND>(p);
    if (owner && GetWindow(box, GW_OWNER) != owner) continue;
    if (backend_.queue_.OnUiThread())
      ::EndDialog(box, IDOK);
    else
      PostMessageW(box, WM_COMMAND, IDOK, 0);
  }
}

INT_PTR CALLBACK Win32Dialog::DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    auto* d = reinterpret_cast<Win32Dialog*>(lp);
    SetWindowLongPtrW(hwnd, DWLP_USER, lp);
    d->hwnd_ = hwnd;
    return d->OnInitDialog();
  }
  auto* d = reinterpret_cast<Win32Dialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  return d ? d->OnMessage(msg, wp, lp) : FALSE;
}

INT_PTR Win32Dialog::OnInitDialog() {
  made_ = true;
  backend_.dialogs_.push_back(this);
  // Laid out at the screen's resolution before it shows (win32_template.h).
  const int dpi = backend_.gdi().dpi();
  SizeDialogForDpi(hwnd_, t_, dpi);
  // The dialog manager makes the controls in template order, which is their order among the
  // dialog's children.
  HWND child = GetWindow(hwnd_, GW_CHILD);
  for (const ControlTemplate& ct : t_.controls) {
    HWND h = child;
    if (!h || GetDlgCtrlID(h) != ct.id) h = ::GetDlgItem(hwnd_, ct.id);
    // Placed before a picture or icon is handed over: the control then fits itself to it.
    if (h) PlaceControlForDpi(h, ct, dpi);
    controls_.push_back(std::make_unique<Win32Control>(*this, ct, h));
    controls_.back()->Attach(res_);
    if (child) child = GetWindow(child, GW_HWNDNEXT);
  }
  if (ended_) {
    ::EndDialog(hwnd_, result_);
    return TRUE;
  }
  const INT_PTR r = handler_.OnInitDialog() ? TRUE : FALSE;
  initialised_ = true;
  return r;
}

INT_PTR Win32Dialog::OnMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT:
      Paint();
      return TRUE;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR:
      return ControlColoursFor(msg, reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp));
    case WM_TIMER:
      handler_.OnTimer(static_cast<int>(wp));
      return TRUE;
    case WM_SIZE:
      // The user resized the window (not minimised it): the handler lays the controls out again.
      if (t_.resizable && initialised_ && wp != SIZE_MINIMIZED) {
        const int dpi = backend_.gdi().dpi();
        handler_.OnSize(PixelsToDialogUnitsXForDpi(LOWORD(lp), dpi),
                        PixelsToDialogUnitsYForDpi(HIWORD(lp), dpi));
      }
      return FALSE;
    case WM_SYSCOMMAND: {
      const auto command = static_cast<std::uint32_t>(wp);
      // The close box, Alt+F4 and the menu's Close: the shared rule (handler, then Cancel).
      // Other commands the handler leaves alone are the system's: move, minimise and the rest.
      if (IsCloseCommand(command))
        RunSystemCommand(*this, handler_, command);
      else if (!handler_.OnSysCommand(command))
        return FALSE;
      SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, 0);
      return TRUE;
    }
    case WM_COMMAND:
      // A button clicked (the dialog manager's own IDCANCEL for WM_CLOSE included).
      if (HIWORD(wp) != BN_CLICKED) return FALSE;
      RunButtonCommand(*this, handler_, LOWORD(wp));
      return TRUE;
    case WM_QUERYDRAGICON:
      return reinterpret_cast<INT_PTR>(
          backend_.gdi().IconFor(handler_.OnQueryDragIcon(), GetSystemMetrics(SM_CXICON)));
    case kEndDialogMessage:
      EndDialog(static_cast<int>(wp));
      return TRUE;
    case WM_DESTROY: {
      auto& v = backend_.dialogs_;
      v.erase(std::remove(v.begin(), v.end(), this), v.end());
      return FALSE;
    }
    default:
      return FALSE;
  }
}

int Win32Dialog::dpi() {
  return backend_.gdi().dpi();
}

bool Win32Dialog::Resize(int width, int height) {
  if (!t_.resizable || !hwnd_) return false;
  RECT window, client;
  if (!GetWindowRect(hwnd_, &window) || !GetClientRect(hwnd_, &client)) {
    ReportFailure("GetWindowRect", "dialog " + std::to_string(t_.id), GetLastError());
    return false;
  }
  // The frame and caption stay as they are round the new client area; the window keeps its top
  // left corner, moved as little as needed to lie inside the work area of its monitor.
  const int w = (window.right - window.left) - client.right + width;
  const int h = (window.bottom - window.top) - client.bottom + height;
  int x = window.left, y = window.top;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT& work = monitor.rcWork;
    x = std::max(std::min(x, static_cast<int>(work.right) - w), static_cast<int>(work.left));
    y = std::max(std::min(y, static_cast<int>(work.bottom) - h), static_cast<int>(work.top));
  }
  if (!SetWindowPos(hwnd_, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE)) {
    ReportFailure("SetWindowPos", "dialog " + std::to_string(t_.id), GetLastError());
    return false;
  }
  return true;
}

void Win32Dialog::SetCaption(std::string_view caption) {
  Send([this, s = std::string(caption)] { SetWindowTextW(hwnd_, WideFromUtf8Lenient(s).c_str()); });
}

std::string Win32Dialog::Caption() {
  std::string out;
  Send([&] { out = WindowText(hwnd_); });
  return out;
}

void Win32Dialog::SetIcon(const Icon* icon, bool big) {
  Send([this, icon, big] {
    const int size = GetSystemMetrics(big ? SM_CXICON : SM_CXSMICON);
    HICON hi = backend_.gdi().IconFor(icon, size);
    SendMessageW(hwnd_, WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hi));
  });
}

bool Win32Dialog::AppendSystemMenu(std::uint32_t id, std::string_view text) {
  if (!t_.system_menu) return false;
  bool ok = false;
  Send([&] {
    HMENU menu = GetSystemMenu(hwnd_, FALSE);
    if (!menu) return;
    if (id == 0 && text.empty())
      ok = AppendMenuW(menu, MF_SEPARATOR, 0, nullptr) != 0;
    else
      ok = AppendMenuW(menu, MF_STRING, id, WideFromUtf8Lenient(text).c_str()) != 0;
  });
  return ok;
}

void Win32Dialog::SetTimer(int id, int period_ms) {
  Send([this, id, period_ms] {
    ::SetTimer(hwnd_, static_cast<UINT_PTR>(id), static_cast<UINT>(period_ms), nullptr);
  });
}

int Win32Dialog::ShowMessageBox(std::string_view text, std::string_view caption) {
  return MessageBoxOf(text, caption, MB_OK) == IDCANCEL ? kIdCancel : kIdOk;
}

int Win32Dialog::AskTwoWays(std::string_view text, std::string_view caption, std::string_view first,
                            std::string_view second) {
  // The system's box names its buttons Yes and No; the text says what each one does.
  const std::string question =
      std::string(text) + "\n\nYes: " + std::string(first) + ".\nNo: " + std::string(second) + ".";
  return MessageBoxOf(question, caption, MB_YESNO | MB_ICONQUESTION) == IDNO ? kIdCancel : kIdOk;
}

void Win32Dialog::RequestAttention() {
  if (!hwnd_ || GetForegroundWindow() == hwnd_) return;
  FLASHWINFO flash{};
  flash.cbSize = sizeof flash;
  flash.hwnd = hwnd_;
  flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;  // until the window comes to the front
  FlashWindowEx(&flash);
}

void Win32Dialog::PlayCue(Cue cue) {
  MessageBeep(cue == Cue::kSuccess ? MB_ICONASTERISK : MB_ICONHAND);
}

std::string Win32Dialog::ShowFolder(const std::string& folder) {
  const std::optional<std::wstring> wide = platform::windows::WideFromUtf8(folder);
  if (!wide) return "ShellExecuteW " + folder + ": the name is not valid UTF-8";
  // Explorer opens a folder given as the file to open; nothing is run from the name.
  const auto r = reinterpret_cast<INT_PTR>(
      ShellExecuteW(hwnd_, L"open", wide->c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (r > 32) return {};
  return "ShellExecuteW " + folder + ": " + platform::windows::SystemMessage(GetLastError());
}

int Win32Dialog::MessageBoxOf(std::string_view text, std::string_view caption, unsigned type) {
  int answer = IDOK;
  Send([&] {
    if (ended_ || !hwnd_) return;
    const std::wstring wtext = WideFromUtf8Lenient(text), wcaption = WideFromUtf8Lenient(caption);
    HWND box = nullptr;
    // Boxes may nest (a box's loop runs queued work); each keeps the hook state it found.
    Win32Backend* outer_backend = t_box_backend;
    HWND* outer_slot = t_box_slot;
    HHOOK outer_hook = t_box_hook;
    t_box_backend = &backend_;
    t_box_slot = &box;
    t_box_hook = SetWindowsHookExW(WH_CBT, &BoxHook, nullptr, GetCurrentThreadId());
    // Without the hook the box shows all the same, but closing the dialog cannot end it.
    if (!t_box_hook)
      ReportFailure("SetWindowsHookExW", "WH_CBT (noting the message box)", GetLastError());
    const int r = MessageBoxW(hwnd_, wtext.c_str(), wcaption.c_str(), type);
    if (r == 0) ReportFailure("MessageBoxW", caption, GetLastError());
    if (t_box_hook) UnhookWindowsHookEx(t_box_hook);
    t_box_backend = outer_backend;
    t_box_slot = outer_slot;
    t_box_hook = outer_hook;
    if (box) backend_.RemoveMessageBox(box);
    answer = r;
    // A box ended because the dialog is closing counts as answered with its first button.
    if (backend_.queue_.Closing() || ended_) answer = (type & MB_YESNO) ? IDYES : IDOK;
  });
  return answer;
}

std::optional<std::string> Win32Dialog::ChooseFile(const FileChooserRequest& request) {
  std::optional<std::string> chosen;
  Send([&] {
    // "Description|pattern||" becomes "Description\0pattern\0\0".
    std::wstring filter;
    for (const FileFilter& entry : ParseFileFilter(request.filter)) {
      filter += WideFromUtf8Lenient(entry.description) + L'\0';
      filter += WideFromUtf8Lenient(entry.pattern) + L'\0';
    }
    filter.push_back(L'\0');
    // The extension without a leading "*." (the system appends it to a name typed without one).
    std::string ext = request.default_extension;
    if (ext.rfind("*.", 0) == 0) ext.erase(0, 2);
    const std::wstring wext = WideFromUtf8Lenient(ext);
    std::vector<wchar_t> name(32768, L'\0');
    const std::wstring initial = WideFromUtf8Lenient(request.initial_path);
    std::copy_n(initial.begin(), std::min(initial.size(), name.size() - 1), name.begin());
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = hwnd_;
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = name.data();
    ofn.nMaxFile = static_cast<DWORD>(name.size());
    ofn.lpstrDefExt = wext.empty() ? nullptr : wext.c_str();
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER;
    const BOOL ok = request.open ? GetOpenFileNameW(&ofn) : GetSaveFileNameW(&ofn);
    if (ok) {
      chosen = Utf8FromWide(name.data());
    } else if (const DWORD code = CommDlgExtendedError()) {
      // 0 is the user's cancel; anything else is the chooser failing.
      DebugOutput(std::string(request.open ? "GetOpenFileNameW" : "GetSaveFileNameW") +
                  ": common dialog error 0x" +
                  [code] {
                    char hex[16];
                    std::snprintf(hex, sizeof hex, "%lx", static_cast<unsigned long>(code));
                    return std::string(hex);
                  }() +
                  "\n");
    }
  });
  return chosen;
}

void Win32Dialog::BeginClosing() {
  backend_.queue_.BeginClosing();
  EndMessageBoxes(nullptr);
}

}  // namespace vantor::platform::ui::win32
