// The Win32 window system's dialog and controls, shared by the files that implement them: the
// dialog procedure, message boxes and the file chooser (win32_dialog.cpp), the controls
// (win32_control.cpp) and the drawing (win32_drawing.cpp). Private to the backend: it includes
// the Windows API.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/dialog_rules.h"
#include "platform/ui/dialog_scaffold.h"
#include "platform/ui/win32/win32_api.h"
#include "platform/ui/win32/win32_backend.h"
#include "platform/windows/text.h"

namespace vantor::platform::ui::win32 {

using platform::windows::Utf8FromWide;
using platform::windows::WideFromUtf8Lenient;

// Messages of our own. The backend's message-only window runs the queued work on kWakeMessage; a
// dialog ends itself on kEndDialogMessage (wParam: the result), posted by another thread.
inline constexpr UINT kWakeMessage = WM_APP + 1;
inline constexpr UINT kEndDialogMessage = WM_APP + 2;

// A failed call of the system to the debug output, with the system's message for `error` (from
// GetLastError): "<call> <what>: <message> (error N)".
void ReportFailure(std::string_view call, std::string_view what, DWORD error);

// The text of a window, as the system holds it and as UTF-8.
std::wstring WindowTextWide(HWND hwnd);
std::string WindowText(HWND hwnd);

class Win32Dialog;

class Win32Control final : public Control {
 public:
  Win32Control(Win32Dialog& dialog, const ControlTemplate& t, HWND hwnd)
      : dialog_(dialog), t_(t), hwnd_(hwnd) {}

  int Id() const override { return t_.id; }
  ControlKind Kind() const override { return t_.kind; }
  HWND hwnd() const { return hwnd_; }
  std::uint32_t Style() const { return t_.style; }

  void SetText(std::string_view text) override;
  std::string GetText() override;
  void Show(bool visible) override;
  bool IsVisible() override;
  void SetFont(const FontDesc& font, bool redraw) override;
  void SetImage(const Bitmap* bitmap) override;
  void SetRange(int low, int high) override;
  void SetPos(int pos) override;
  bool GetCheck() override;
  void SetCheck(bool checked) override;
  void SetBackgroundColour(Colour colour) override;
  void SetDefaultTextColour(Colour colour) override;
  void SetAccessibleName(std::string_view name) override;
  void Move(int x, int y, int cx, int cy) override;

  // User-interface thread, once the window exists: hands the control its picture or icon and
  // watches the controls whose drawing we take part in.
  void Attach(const Resources& resources);

 private:
  // Carries `f` out on the user-interface thread; from another thread the caller waits.
  template <class F>
  void RunOnUiThread(F f);
  // Puts `proc` in front of the control's class procedure.
  void Subclass(WNDPROC proc);
  // Tells the backend each position the progress bar draws.
  static LRESULT CALLBACK ProgressProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  // Draws a transparent rich edit box (win32_drawing.cpp).
  static LRESULT CALLBACK TransparentTextProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void PaintTransparent();

  Win32Dialog& dialog_;
  const ControlTemplate& t_;
  HWND hwnd_;
  WNDPROC old_proc_ = nullptr;  // the class's own procedure, when we watch the control
  HFONT font_ = nullptr;
  COLORREF text_colour_ = GetSysColor(COLOR_WINDOWTEXT);
  // The hidden label just before the control among the dialog's children, whose text is the
  // control's name for screen readers (made by SetAccessibleName).
  HWND name_label_ = nullptr;
};

class Win32Dialog final : public Dialog {
 public:
  Win32Dialog(Win32Backend& backend, const DialogTemplate& tmpl, DialogHandler& handler,
              const Resources& resources)
      : backend_(backend), t_(tmpl), handler_(handler), res_(resources) {}
  ~Win32Dialog() override {
    lifetime_.End();
    if (hwnd_) DestroyWindow(hwnd_);
    for (auto& [colour, brush] : brushes_) DeleteObject(brush);
  }

  int DoModal() override;
  void EndDialog(int result) override;
  Control* GetDlgItem(int id) override { return FindControl(controls_, id); }
  void SetCaption(std::string_view caption) override;
  std::string Caption() override;
  void SetIcon(const Icon* icon, bool big) override;
  bool AppendSystemMenu(std::uint32_t id, std::string_view text) override;
  void SetTimer(int id, int period_ms) override;
  void Invalidate() override {
    if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
  }
  bool IsIconic() override { return hwnd_ && ::IsIconic(hwnd_); }
  void ListenForDeviceChanges(hid::Backend& backend) override {
    lifetime_.ListenForDeviceChanges(backend, backend_.queue_, handler_);
  }
  int ShowMessageBox(std::string_view text, std::string_view caption) override;
  int AskTwoWays(std::string_view text, std::string_view caption, std::string_view first,
                 std::string_view second) override;
  void RequestAttention() override;
  void PlayCue(Cue cue) override;
  std::string ShowFolder(const std::string& folder) override;
  std::optional<std::string> ChooseFile(const FileChooserRequest& request) override;
  bool Send(std::function<void()> fn) override { return backend_.queue_.Send(std::move(fn)); }
  void BeginClosing() override;

  HWND hwnd() const { return hwnd_; }
  Win32Backend& backend() { return backend_; }
  // The resolution the dialog is laid out at.
  int dpi();
  // Resizes the window so that its client area is `width` × `height` pixels (resizable only).
  bool Resize(int width, int height);
  // Esc and Enter, by the shared rules.
  void OnEscapeKey() { RunEscapeKey(*this, handler_); }
  void OnEnterKey() { RunEnterKey(*this, handler_, t_); }
  // Paints the dialog's surface beneath `child` into the child's device context
  // (win32_drawing.cpp).
  void PaintBeneath(HWND child, HDC dc);

 private:
  // The dialog procedure: WM_INITDIALOG binds the window to its Win32Dialog.
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  INT_PTR OnInitDialog();
  INT_PTR OnMessage(UINT msg, WPARAM wp, LPARAM lp);
  // WM_PAINT and WM_CTLCOLOR* (win32_drawing.cpp).
  void Paint();
  INT_PTR ControlColoursFor(UINT msg, HDC dc, HWND control);
  // A message box of `type` (MB_OK, MB_YESNO, ...) owned by the dialog; the system's answer.
  int MessageBoxOf(std::string_view text, std::string_view caption, unsigned type);
  // Ends the message boxes owned by `owner` (all of them when null).
  void EndMessageBoxes(HWND owner);

  Win32Backend& backend_;
  const DialogTemplate& t_;
  DialogHandler& handler_;
  const Resources& res_;
  HWND hwnd_ = nullptr;
  std::vector<std::unique_ptr<Win32Control>> controls_;
  int result_ = -1;
  bool made_ = false;
  bool ended_ = false;
  bool initialised_ = false;  // the handler's OnInitDialog ran: it may hear of sizes
  DialogLifetime lifetime_;
  // The brushes of filled labels, by colour; user-interface thread, deleted with the dialog.
  std::map<COLORREF, HBRUSH> brushes_;
};

template <class F>
void Win32Control::RunOnUiThread(F f) {
  dialog_.Send(std::move(f));
}

}  // namespace vantor::platform::ui::win32
