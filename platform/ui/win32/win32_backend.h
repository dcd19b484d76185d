// The Win32 window system: every dialog is a real Windows dialog made by the system's dialog
// manager from a dialog template that we build in memory from the same template data the other
// backends read (there is no second copy of the layout in a resource script).
//
// Template. DialogTemplate becomes a DLGTEMPLATEEX with DS_SETFONT and the template's font, from
// which the dialog manager makes the dialog as from a resource. Its dialog units follow that
// font's metrics, which do not grow with the screen's resolution as our pictures and fonts do, so
// in WM_INITDIALOG the dialog and its controls are laid out again: at their 96-dpi pixel
// rectangles (from fixed base units) times dpi / 96 (win32_template.h). Controls are the classic
// ones of the system: "Static" (text, SS_BITMAP pictures, SS_ICON icons), "Edit", "Button",
// "msctls_progress32" (the program carries no common-controls 6 manifest, so the bar keeps the
// system's classic unthemed look, filled in the highlight colour) and the rich edit 2.0 control
// "RichEdit20W" (riched20.dll is loaded by the backend). Pictures and icons are not resources: the
// artwork is drawn in memory, so they are handed to the controls after creation (STM_SETIMAGE,
// STM_SETICON).
//
// Text. Our strings are UTF-8; everything crosses into Windows as UTF-16 through the W functions
// and comes back the same way, so the Chinese texts are right whatever the system's code page.
//
// Threads. The thread that constructs the backend is the user-interface thread; dialogs run
// there. Another thread reaches a dialog through Dialog::Send (and every Control operation): the
// work is queued, a message is posted to a message-only window of the backend, and the sender
// waits until the user-interface thread has carried it out. Posted messages are dispatched by
// every modal loop (dialogs, message boxes, the file chooser, a window being moved), so a sender
// is served whatever loop runs. After BeginClosing senders are answered at once without the work
// being done, and open message boxes end.
//
// Painting. WM_PAINT calls the dialog's paint handler with a PaintContext drawing through GDI
// (StretchBlt from a memory device context); WM_CTLCOLOR* asks the colour handler with the
// system's default colours and answers the system's default brush. Rich edit controls take their
// colours from their own background colour and default character format.
//
// Commands and keys. Buttons, Esc, Enter and the close command follow the shared dialog rules
// (dialog_rules.h), so they do exactly what they do on every other window system: Esc and Enter
// are taken from the dialog manager's loop before it turns them into commands of its own (it
// would click a focused push button on Enter), and the close command goes to the handler first.
//
// Device changes. Arrivals and removals come from the HID backend's watch (platform/hid), and
// the shared delivery of platform/ui posts each one to the user-interface thread: one source,
// so each change reaches OnDeviceChange exactly once. The Windows HID backend's watch is itself a
// window registered with RegisterDeviceNotificationW for the HID interface class.
//
// Files: win32_template (the template in memory), win32_dialog (the dialog procedure, message
// boxes, the file chooser), win32_control (the controls), win32_drawing (GDI objects, painting,
// control colours), win32_capture (screenshots), win32_backend (this class: the wake-up window
// and the key filter).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/system_ui.h"

namespace vantor::platform::ui::win32 {

class Win32Dialog;
class GdiObjects;

class Win32Backend final : public Backend, public Instrumentation {
 public:
  // Registers the control classes the templates use and makes the calling thread the
  // user-interface thread.
  Win32Backend();
  ~Win32Backend() override;
  Win32Backend(const Win32Backend&) = delete;
  Win32Backend& operator=(const Win32Backend&) = delete;

  std::unique_ptr<Dialog> MakeDialog(const DialogTemplate& tmpl, DialogHandler& handler,
                                     const Resources& resources, Dialog* parent) override;
  void ShowErrorBox(std::string_view text, std::string_view caption) override;

  MessageQueue& queue() { return queue_; }

  // False when the system refused the backend's message-only window (no window station).
  bool usable() const { return wake_window_ != nullptr; }

  // Instrumentation.
  void Post(std::function<void()> fn) override { queue_.Post(std::move(fn)); }
  void OnFirstFrame(std::function<void()> fn) override { first_frame_ = std::move(fn); }
  void OnProgressDrawn(std::function<void(int pos)> fn) override {
    progress_drawn_ = std::move(fn);
  }
  // The client area as drawn on the screen, as an uncompressed 24-bit BMP file.
  bool CaptureTopDialog(const std::string& bmp_path) override;
  const char* CaptureExtension() const override { return ".bmp"; }
  void EndTopDialog(int result) override;
  bool ResizeTopDialog(int width, int height) override;
  int OpenMessageBoxes() override { return static_cast<int>(MessageBoxes().size()); }

  // The wake-up of the message-only window: carries out the queued work (user-interface thread).
  void RunQueuedWork();

  // The dialogs open now, the first opened first (user-interface thread).
  const std::vector<Win32Dialog*>& dialogs() const { return dialogs_; }

  // The message boxes open now (HWNDs), noted as they are made so that closing can end them.
  // Any thread.
  void AddMessageBox(void* box);
  void RemoveMessageBox(void* box);
  std::vector<void*> MessageBoxes();

 private:
  friend class Win32Dialog;
  friend class Win32Control;
  // Posts a wake-up to the message-only window (any thread); RunQueuedWork answers it on the
  // user-interface thread.
  void Wake();
  GdiObjects& gdi() { return *gdi_; }
  // The first-frame callback, once: empty after the first call.
  std::function<void()> TakeFirstFrame() { return std::exchange(first_frame_, nullptr); }
  void ProgressDrawn(int pos) {
    if (progress_drawn_) progress_drawn_(pos);
  }

  MessageQueue queue_;
  void* key_filter_ = nullptr;   // HHOOK of the Esc/Enter filter
  void* wake_window_ = nullptr;  // HWND of the message-only window
  std::atomic<bool> wake_pending_{false};
  std::vector<Win32Dialog*> dialogs_;
  std::mutex boxes_mutex_;
  std::vector<void*> message_boxes_;
  std::function<void()> first_frame_;
  std::function<void(int)> progress_drawn_;
  std::unique_ptr<GdiObjects> gdi_;  // kept for the life of the backend
};

}  // namespace vantor::platform::ui::win32
