// The GTK 3 window system: dialogs as real windows, the controls at their template positions
// (dialog units converted with the dialog font's metrics), drawn with cairo and pango. All GTK
// calls run on the thread that called gtk_init (the user-interface thread); other threads reach
// the windows through sent messages.
//
// Files: gtk_dialog (the dialog window, its signal handlers, message boxes, the file chooser),
// gtk_control (the controls), gtk_drawing (cairo drawing of the client area and the controls),
// gtk_capture (screenshots), gtk_fonts and gtk_accessible, gtk_backend (this class).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/system_ui.h"

namespace vantor::platform::ui::gtk {

class GtkBackend final : public Backend, public Instrumentation {
 public:
  // Call after gtk_init, on the user-interface thread.
  GtkBackend();
  ~GtkBackend() override;

  std::unique_ptr<Dialog> MakeDialog(const DialogTemplate& tmpl, DialogHandler& handler,
                                     const Resources& resources, Dialog* parent) override;
  void ShowErrorBox(std::string_view text, std::string_view caption) override;

  MessageQueue& queue() { return queue_; }

  // Instrumentation.
  void OnFirstFrame(std::function<void()> fn) override { first_frame_ = std::move(fn); }
  void OnProgressDrawn(std::function<void(int pos)> fn) override {
    progress_drawn_ = std::move(fn);
  }
  bool CaptureTopDialog(const std::string& png_path) override;
  const char* CaptureExtension() const override { return ".png"; }
  void EndTopDialog(int result) override;
  bool ResizeTopDialog(int width, int height) override;
  int OpenMessageBoxes() override;
  void Post(std::function<void()> fn) override { queue_.Post(std::move(fn)); }

 private:
  friend class DialogWindow;
  friend class GtkControl;
  MessageQueue queue_;
  std::vector<class DialogWindow*> dialogs_;
  std::function<void()> first_frame_;
  std::function<void(int)> progress_drawn_;
};

}  // namespace vantor::platform::ui::gtk
