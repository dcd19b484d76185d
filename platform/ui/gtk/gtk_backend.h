// The GTK 3 window system: dialogs as real windows, the controls at their template positions
// (dialog units converted with the dialog font's metrics), drawn with cairo and pango. All GTK
// calls run on the thread that called gtk_init (the user-interface thread); other threads reach
// the windows through sent messages.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/message_queue.h"

namespace vantor::platform::ui::gtk {

class GtkBackend final : public Backend {
 public:
  // Call after gtk_init, on the user-interface thread.
  GtkBackend();
  ~GtkBackend() override;

  std::unique_ptr<Dialog> MakeDialog(const DialogTemplate& tmpl, DialogHandler& handler,
                                     const Resources& resources, Dialog* parent) override;

  MessageQueue& queue() { return queue_; }

  // Called once, on the user-interface thread, when a dialog's client area was first drawn.
  void OnFirstFrame(std::function<void()> fn) { first_frame_ = std::move(fn); }
  // Called on the user-interface thread after a progress bar drew position `pos`.
  void OnProgressDrawn(std::function<void(int pos)> fn) { progress_drawn_ = std::move(fn); }

  // Draws the client area of the topmost dialog into a PNG file. User-interface thread.
  bool CaptureTopDialog(const std::string& png_path);
  // Ends the topmost dialog as its OK button would. User-interface thread.
  void EndTopDialog(int result);
  // Runs `fn` on the user-interface thread (queued; any thread).
  void Post(std::function<void()> fn) { queue_.Post(std::move(fn)); }

 private:
  friend class DialogWindow;
  friend class GtkControl;
  MessageQueue queue_;
  std::vector<class DialogWindow*> dialogs_;
  std::function<void()> first_frame_;
  std::function<void(int)> progress_drawn_;
};

}  // namespace vantor::platform::ui::gtk
