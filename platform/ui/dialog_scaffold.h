// What every window backend's dialog needs besides its window system, written once: finding a
// control by id, the dialog's lifetime as seen by work queued for it (device changes, posted
// commands, repaints), and the file chooser's filter text taken apart.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hid/hid.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_queue.h"

namespace vantor::platform::ui {

// The control with `id` among a dialog's controls (each has Id()); null when there is none.
template <class ControlT>
ControlT* FindControl(const std::vector<std::unique_ptr<ControlT>>& controls, int id) {
  for (const auto& c : controls)
    if (c->Id() == id) return c.get();
  return nullptr;
}

// A dialog's lifetime for the work queued on its user-interface thread: such work may run after
// the dialog object is gone, so it checks the dialog's alive flag first. Also owns the watch that
// delivers the HID backend's arrivals and removals to the dialog's handler.
class DialogLifetime {
 public:
  DialogLifetime() = default;
  DialogLifetime(const DialogLifetime&) = delete;
  DialogLifetime& operator=(const DialogLifetime&) = delete;
  ~DialogLifetime() { End(); }

  // From now on queued work for the dialog is dropped, and the device-change watch is stopped
  // (its thread, if any, joined). Call first thing in the dialog's destructor, before the window
  // goes. Idempotent.
  void End();

  // `fn` wrapped so that it runs only while the dialog is alive.
  std::function<void()> WhileAlive(std::function<void()> fn) const;

  // Starts delivering `hid`'s arrivals and removals to `handler`, on the thread that serves
  // `queue`, until End (see DeliverDeviceChanges).
  void ListenForDeviceChanges(hid::Backend& hid, MessageQueue& queue, DialogHandler& handler);
  bool ListeningForDeviceChanges() const { return watch_ != nullptr; }

 private:
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  std::unique_ptr<hid::Watch> watch_;
};

// One entry of a file chooser's filter: "Flash Programmer File (*.bin)" and "*.bin".
struct FileFilter {
  std::string description;
  std::string pattern;
  bool operator==(const FileFilter&) const = default;
};

// The entries of a filter written "Description|pattern|Description|pattern||": pairs up to the
// first empty description or the end; a description without its pattern is dropped.
std::vector<FileFilter> ParseFileFilter(std::string_view filter);

}  // namespace vantor::platform::ui
