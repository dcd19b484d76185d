// The Win32 window system itself: the control classes, the message-only window that wakes the
// user-interface thread for queued work, the filter that takes Esc and Enter from the dialog
// manager, and the list of open message boxes.
#include "platform/ui/win32/win32_backend.h"

#include <algorithm>
#include <string>

#include "platform/time/debug_output.h"
#include "platform/ui/win32/win32_dialog.h"
#include "platform/ui/win32/win32_drawing.h"

namespace vantor::platform::ui::win32 {

namespace {

constexpr wchar_t kWakeClass[] = L"VantorUiWake";

constexpr wchar_t kRichEditLibrary[] = L"riched20.dll";

// Our colours are written the way the system's are (0x00BBGGRR).
static_assert(Rgb(1, 2, 3) == RGB(1, 2, 3));
static_assert(kIdOk == IDOK && kIdCancel == IDCANCEL);
static_assert(kCloseCommand == SC_CLOSE);

LRESULT CALLBACK WakeWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kWakeMessage) {
    if (auto* b = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
      b->RunQueuedWork();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Esc and Enter pressed in the topmost dialog of the backend on this thread are taken from the
// dialog manager's modal loop (it offers each message to this filter first) and run by the shared
// rules. Keys for message boxes and the file chooser pass on.
thread_local Win32Backend* t_key_backend = nullptr;

LRESULT CALLBACK KeyFilter(int code, WPARAM wp, LPARAM lp) {
  const auto* m = reinterpret_cast<const MSG*>(lp);
  if (code == MSGF_DIALOGBOX && t_key_backend && !t_key_backend->dialogs().empty() &&
      m->message == WM_KEYDOWN && (m->wParam == VK_ESCAPE || m->wParam == VK_RETURN)) {
    Win32Dialog* top = t_key_backend->dialogs().back();
    if (m->hwnd == top->hwnd() || IsChild(top->hwnd(), m->hwnd)) {
      if (m->wParam == VK_ESCAPE)
        top->OnEscapeKey();
      else
        top->OnEnterKey();
      return 1;
    }
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

}  // namespace

Win32Backend::Win32Backend() : queue_([this] { Wake(); }), gdi_(std::make_unique<GdiObjects>()) {
  // The rich edit 2.0 control and the classic common controls (the progress bar). Without them
  // the dialog manager cannot make those controls, and the dialog fails to open.
  if (!LoadLibraryW(kRichEditLibrary))
    ReportFailure("LoadLibraryW", "riched20.dll (the rich edit control)", GetLastError());
  INITCOMMONCONTROLSEX icc{};
  icc.dwSize = sizeof(icc);
  icc.dwICC = ICC_WIN95_CLASSES;
  if (!InitCommonControlsEx(&icc))
    ReportFailure("InitCommonControlsEx", "ICC_WIN95_CLASSES (the progress bar)", GetLastError());

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &WakeWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kWakeClass;
  // A second backend of the process finds the class registered already.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    ReportFailure("RegisterClassExW", "VantorUiWake (the wake-up window)", GetLastError());
  HWND wake = CreateWindowExW(0, kWakeClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  if (wake)
    SetWindowLongPtrW(wake, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  else
    ReportFailure("CreateWindowExW", "the message-only wake-up window", GetLastError());
  wake_window_ = wake;
  queue_.BindToCurrentThread();
  if (!t_key_backend) {
    t_key_backend = this;
    key_filter_ = SetWindowsHookExW(WH_MSGFILTER, &KeyFilter, nullptr, GetCurrentThreadId());
    // Without the filter the dialog manager handles Esc and Enter its own way.
    if (!key_filter_)
      ReportFailure("SetWindowsHookExW", "WH_MSGFILTER (the Esc and Enter filter)", GetLastError());
  }
}

void Win32Backend::ShowErrorBox(std::string_view text, std::string_view caption) {
  const std::wstring wtext = WideFromUtf8Lenient(text), wcaption = WideFromUtf8Lenient(caption);
  // No owner: the box is a window of its own on the taskbar, brought to the front.
  if (MessageBoxW(nullptr, wtext.c_str(), wcaption.c_str(),
                  MB_OK | MB_ICONERROR | MB_SETFOREGROUND) == 0)
    ReportFailure("MessageBoxW", caption, GetLastError());
}

Win32Backend::~Win32Backend() {
  // Messages still queued are dropped; their senders are released.
  queue_.BeginClosing();
  if (key_filter_) UnhookWindowsHookEx(static_cast<HHOOK>(key_filter_));
  if (t_key_backend == this) t_key_backend = nullptr;
  if (wake_window_) DestroyWindow(static_cast<HWND>(wake_window_));
}

void Win32Backend::Wake() {
  if (!wake_pending_.exchange(true) &&
      !PostMessageW(static_cast<HWND>(wake_window_), kWakeMessage, 0, 0)) {
    ReportFailure("PostMessageW", "the wake-up of the user-interface thread", GetLastError());
    wake_pending_.store(false);
  }
}

std::unique_ptr<Dialog> Win32Backend::MakeDialog(const DialogTemplate& tmpl, DialogHandler& handler,
                                                 const Resources& resources, Dialog*) {
  return std::make_unique<Win32Dialog>(*this, tmpl, handler, resources);
}

void Win32Backend::EndTopDialog(int result) {
  if (!dialogs_.empty()) dialogs_.back()->EndDialog(result);
}

bool Win32Backend::ResizeTopDialog(int width, int height) {
  return !dialogs_.empty() && dialogs_.back()->Resize(width, height);
}

void ReportFailure(std::string_view call, std::string_view what, DWORD error) {
  std::string text(call);
  if (!what.empty()) text.append(" ").append(what);
  DebugOutput(text + ": " + platform::windows::SystemMessage(error) + "\n");
}

void Win32Backend::RunQueuedWork() {
  // Cleared first: work queued from now on posts a new wake-up.
  wake_pending_.store(false);
  queue_.RunPending();
}

void Win32Backend::AddMessageBox(void* box) {
  std::lock_guard lock(boxes_mutex_);
  message_boxes_.push_back(box);
}

void Win32Backend::RemoveMessageBox(void* box) {
  std::lock_guard lock(boxes_mutex_);
  auto& v = message_boxes_;
  v.erase(std::remove(v.begin(), v.end(), box), v.end());
}

std::vector<void*> Win32Backend::MessageBoxes() {
  std::lock_guard lock(boxes_mutex_);
  return message_boxes_;
}

}  // namespace vantor::platform::ui::win32
