// The in-memory window system: its user-interface thread, the user's actions on the topmost
// dialog, message boxes and the file chooser's answers.
#include <algorithm>

#include "platform/ui/dialog_rules.h"
#include "platform/ui/headless/headless.h"

namespace vantor::platform::ui::headless {

HeadlessBackend::HeadlessBackend(int base_x, int base_y) : base_x_(base_x), base_y_(base_y) {}

HeadlessBackend::~HeadlessBackend() {
  if (thread_.joinable()) thread_.join();
}

// The dialog keeps references to the template, handler and resources, so all three must outlive
// it. The parent is not used; stacking follows the order in which DoModal runs.
std::unique_ptr<Dialog> HeadlessBackend::MakeDialog(const DialogTemplate& tmpl,
                                                    DialogHandler& handler,
                                                    const Resources& resources, Dialog*) {
  return std::make_unique<HeadlessDialog>(*this, tmpl, handler, resources);
}

void HeadlessBackend::Start(std::function<void()> main) {
  thread_ = std::thread([this, main = std::move(main)] {
    queue_.BindToCurrentThread();
    main();
    finished_.store(true);
    {
      std::lock_guard lock(mutex_);
      // Needed for a main that returns without showing a dialog: DoModal would not have set the
      // flag, and Start would wait forever.
      shown_ = true;
    }
    cv_.notify_all();
  });
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return shown_; });
}

void HeadlessBackend::Join() {
  if (thread_.joinable()) thread_.join();
}

bool HeadlessBackend::Call(std::function<void()> fn) {
  return queue_.Send(std::move(fn));
}

std::vector<HeadlessDialog*> HeadlessBackend::OpenDialogs() const {
  std::lock_guard lock(mutex_);
  return dialogs_;
}

HeadlessDialog* HeadlessBackend::Top() const {
  std::lock_guard lock(mutex_);
  return dialogs_.empty() ? nullptr : dialogs_.back();
}

HeadlessDialog* HeadlessBackend::First() const {
  std::lock_guard lock(mutex_);
  return dialogs_.empty() ? nullptr : dialogs_.front();
}

void HeadlessBackend::PressEscape() {
  Call([this] {
    // Looked up when the action runs, not when it was requested, so it meets the dialog on top at
    // that moment.
    if (HeadlessDialog* d = Top()) RunEscapeKey(*d, d->handler());
  });
}

void HeadlessBackend::PressEnter() {
  Call([this] {
    if (HeadlessDialog* d = Top()) RunEnterKey(*d, d->handler(), d->dialog_template());
  });
}

void HeadlessBackend::FireTimer(int id) {
  Call([this, id] {
    if (HeadlessDialog* d = First()) d->handler().OnTimer(id);
  });
}

void HeadlessBackend::DeliverDeviceChange(const DeviceEvent& event) {
  Call([this, event] {
    if (HeadlessDialog* d = First()) d->handler().OnDeviceChange(event);
  });
}

void HeadlessBackend::SystemCommand(std::uint32_t command) {
  // Posted, as the window system does: the command may open a nested modal loop.
  queue_.Post([this, command] {
    if (HeadlessDialog* d = Top()) RunSystemCommand(*d, d->handler(), command);
  });
}

void HeadlessBackend::Click(int id) {
  // Posted, so the caller goes on at once: the button's handler may open a message box that this
  // same caller has to answer.
  queue_.Post([this, id] {
    if (HeadlessDialog* d = Top()) RunButtonCommand(*d, d->handler(), id);
  });
}

void HeadlessBackend::PressTab() {
  // Sent, not posted: unless the thread is closing, the focus step has run by the time this
  // returns.
  Call([this] {
    if (HeadlessDialog* d = Top()) d->MoveFocusOn();
  });
}

void HeadlessBackend::Resize(int width, int height) {
  Call([this, width, height] {
    if (HeadlessDialog* d = Top()) d->ResizeClient(width, height);
  });
}

int HeadlessBackend::MessageBoxFor(std::string_view text, std::string_view caption,
                                   std::vector<std::string> answers) {
  // Shared with open_boxes_, so the box survives being erased there while this call still has to
  // read its answer.
  auto box = std::make_shared<Box>();
  // The calling thread decides how to wait below: the user-interface thread must go on running
  // messages, another thread can sleep on cv_.
  box->record = {std::string(text), std::string(caption), queue_.OnUiThread(), std::move(answers)};
  {
    std::lock_guard lock(mutex_);
    if (closing_) return kIdOk;
    open_boxes_.push_back(box);
    box_history_.push_back(box->record);
  }
  cv_.notify_all();
  if (box->record.from_ui_thread) {
    // A modal box on the user-interface thread keeps serving its messages.
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (box->answer) break;
      }
      // The predicate locks mutex_ itself, so the check above has to release it before this wait.
      queue_.WaitForWork([&] {
        std::lock_guard lock(mutex_);
        return box->answer.has_value();
      });
      {
        // Messages queued after the answer belong to the code after the box.
        std::lock_guard lock(mutex_);
        if (box->answer) break;
      }
      // With two messages queued and the first one bringing the answer, the loop stops there and
      // the second stays queued.
      queue_.RunOne();
    }
  } else {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return box->answer.has_value(); });
  }
  std::lock_guard lock(mutex_);
  return *box->answer;
}

MessageBoxRecord HeadlessBackend::WaitForMessageBox() {
  std::unique_lock lock(mutex_);
  // Also ends when main has returned, giving an empty record if no box is open. Otherwise the
  // oldest box is reported and stays open.
  cv_.wait(lock, [&] { return !open_boxes_.empty() || finished_.load(); });
  return open_boxes_.empty() ? MessageBoxRecord{} : open_boxes_.front()->record;
}

void HeadlessBackend::AnswerMessageBox(int answer) {
  {
    std::lock_guard lock(mutex_);
    // With no box open the answer is dropped, not saved for the next one, so call
    // WaitForMessageBox first.
    if (open_boxes_.empty()) return;
    open_boxes_.front()->answer = answer;
    open_boxes_.erase(open_boxes_.begin());
  }
  // Two wake-ups for two kinds of waiter: cv_ for a box opened on another thread, Notify for one
  // waiting in the message queue.
  cv_.notify_all();
  queue_.Notify();
}

// Includes boxes already answered, in the order they were opened.
std::vector<MessageBoxRecord> HeadlessBackend::MessageBoxHistory() const {
  std::lock_guard lock(mutex_);
  return box_history_;
}

int HeadlessBackend::OpenMessageBoxes() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(open_boxes_.size());
}

void HeadlessBackend::SetChooserAnswer(std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  chooser_answer_ = std::move(path);
}

std::vector<FileChooserRequest> HeadlessBackend::ChooserHistory() const {
  std::lock_guard lock(mutex_);
  return chooser_history_;
}

}  // namespace vantor::platform::ui::headless
