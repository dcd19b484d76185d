// The in-memory window system: dialogs, controls, timers, painting and message boxes without a
// display, served by a user-interface thread of its own. Tests drive it from their own thread
// (deliver device changes, fire timers, answer message boxes) and read everything a user would
// see: texts, visibility, fonts, colours, pictures and the painted background.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/dialog_rules.h"
#include "platform/ui/dialog_scaffold.h"
#include "platform/ui/message_queue.h"

namespace vantor::platform::ui::headless {

// What a control holds right now.
struct ControlState {
  int id = 0;
  ControlKind kind = ControlKind::kStatic;
  std::uint32_t style = 0;
  std::string text;
  bool visible = false;
  std::optional<FontDesc> font;
  const Bitmap* image = nullptr;
  int range_low = 0;
  int range_high = 100;
  int pos = 0;
  bool checked = false;
  std::optional<Colour> background;
  std::optional<Colour> default_text_colour;
  Rect rect;  // in pixels, inside the client area
  int set_text_count = 0;
  std::string accessible_name;  // as set by SetAccessibleName; empty when never set
  int set_name_count = 0;       // how often the name changed
};

// One drawing operation of the last paint.
struct PaintOp {
  enum class Kind { kStretchBitmap, kIcon } kind;
  const Bitmap* bitmap = nullptr;
  const Icon* icon = nullptr;
  Rect dest;
};

struct MessageBoxRecord {
  std::string text;
  std::string caption;
  bool from_ui_thread = false;
  std::vector<std::string> answers;  // a question's two answers; empty for a message box
};

class HeadlessDialog;

class HeadlessBackend final : public Backend {
 public:
  // Dialog units convert to pixels with these base units (a 96 dpi dialog font).
  explicit HeadlessBackend(int base_x = kFallbackBaseX, int base_y = kFallbackBaseY);
  ~HeadlessBackend() override;

  std::unique_ptr<Dialog> MakeDialog(const DialogTemplate& tmpl, DialogHandler& handler,
                                     const Resources& resources, Dialog* parent) override;
  // A message box like a dialog's (WaitForMessageBox, AnswerMessageBox).
  void ShowErrorBox(std::string_view text, std::string_view caption) override {
    MessageBoxFor(text, caption);
  }

  // Starts the user-interface thread running `main` (which opens the dialogs) and returns once
  // the first dialog has been initialised and shown, or `main` has returned.
  void Start(std::function<void()> main);
  // Waits until `main` has returned and the thread has ended.
  void Join();
  bool Finished() const { return finished_.load(); }

  // Runs `fn` on the user-interface thread and waits for it. False when the thread is closing.
  bool Call(std::function<void()> fn);

  // Dialogs open now, the first opened first.
  std::vector<HeadlessDialog*> OpenDialogs() const;
  HeadlessDialog* Top() const;
  HeadlessDialog* First() const;

  // User actions on the topmost dialog, carried out on the user-interface thread, with the
  // rules every backend shares (dialog_rules.h).
  void PressEscape();
  void PressEnter();
  void FireTimer(int id);
  void DeliverDeviceChange(const DeviceEvent& event);
  void SystemCommand(std::uint32_t command);
  void Click(int id);
  // Tab: the keyboard focus moves to the next visible control with a tab stop, in template
  // order, round to the first after the last (as the system's dialog manager does).
  void PressTab();
  // The user resizes the topmost dialog's client area to `width` × `height` pixels; a resizable
  // dialog's handler hears of it (OnSize, in dialog units).
  void Resize(int width, int height);

  // Message boxes: waits until one is open (and unanswered), then answers it.
  MessageBoxRecord WaitForMessageBox();
  void AnswerMessageBox(int answer = kIdOk);
  std::vector<MessageBoxRecord> MessageBoxHistory() const;
  int OpenMessageBoxes() const;

  // The answer the next file choosers give; nullopt is a cancel.
  void SetChooserAnswer(std::optional<std::string> path);
  std::vector<FileChooserRequest> ChooserHistory() const;

  int base_x() const { return base_x_; }
  int base_y() const { return base_y_; }
  MessageQueue& queue() { return queue_; }

 private:
  friend class HeadlessDialog;
  int MessageBoxFor(std::string_view text, std::string_view caption,
                    std::vector<std::string> answers = {});

  int base_x_, base_y_;
  MessageQueue queue_;
  std::thread thread_;
  std::atomic<bool> finished_{false};

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<HeadlessDialog*> dialogs_;
  bool shown_ = false;
  struct Box {
    MessageBoxRecord record;
    std::optional<int> answer;
  };
  std::vector<std::shared_ptr<Box>> open_boxes_;
  bool closing_ = false;  // boxes are answered at once
  std::vector<MessageBoxRecord> box_history_;
  std::optional<std::string> chooser_answer_;
  std::vector<FileChooserRequest> chooser_history_;
};

class HeadlessDialog final : public Dialog {
 public:
  HeadlessDialog(HeadlessBackend& backend, const DialogTemplate& tmpl, DialogHandler& handler,
                 const Resources& resources);
  ~HeadlessDialog() override;

  int DoModal() override;
  void EndDialog(int result) override;
  Control* GetDlgItem(int id) override;
  void SetCaption(std::string_view caption) override;
  std::string Caption() override;
  void SetIcon(const Icon* icon, bool big) override;
  bool AppendSystemMenu(std::uint32_t id, std::string_view text) override;
  void SetTimer(int id, int period_ms) override;
  void Invalidate() override;
  bool IsIconic() override { return iconic_; }
  void ListenForDeviceChanges(hid::Backend& backend) override;
  int ShowMessageBox(std::string_view text, std::string_view caption) override;
  int AskTwoWays(std::string_view text, std::string_view caption, std::string_view first,
                 std::string_view second) override;
  void RequestAttention() override { ++attention_requests_; }
  void PlayCue(Cue cue) override {
    std::lock_guard lock(mutex_);
    cues_.push_back(cue);
  }
  std::string ShowFolder(const std::string& folder) override {
    std::lock_guard lock(mutex_);
    shown_folders_.push_back(folder);
    return {};
  }
  std::optional<std::string> ChooseFile(const FileChooserRequest& request) override;
  bool Send(std::function<void()> fn) override;
  void BeginClosing() override;

  // What the dialog holds now; safe from any thread.
  ControlState State(int id) const;
  std::vector<ControlState> States() const;
  std::vector<std::pair<std::uint32_t, std::string>> SystemMenu() const;
  std::map<int, int> Timers() const;
  const Icon* BigIcon() const;
  const Icon* SmallIcon() const;
  Rect ClientRect() const {
    std::lock_guard lock(mutex_);
    return client_;
  }
  // The control that has the keyboard focus (0: none yet).
  int Focused() const { return focused_.load(); }
  int template_id() const { return template_.id; }
  const DialogTemplate& dialog_template() const { return template_; }
  bool device_notifications() const { return lifetime_.ListeningForDeviceChanges(); }

  // User-interface thread (use HeadlessBackend::Call): paint now and return what was drawn
  // (empty when the handler left painting to the backend).
  std::vector<PaintOp> Paint();
  // What the colour handler answers for a control, starting from the backend's defaults.
  ControlColours QueryColours(int id);
  // How often the window asked for attention, and the sounds it played.
  int attention_requests() const { return attention_requests_.load(); }
  std::vector<Cue> cues() const {
    std::lock_guard lock(mutex_);
    return cues_;
  }
  // The folders shown in the file manager.
  std::vector<std::string> shown_folders() const {
    std::lock_guard lock(mutex_);
    return shown_folders_;
  }
  // Makes the window minimised or restores it.
  void SetIconic(bool iconic) { iconic_ = iconic; }
  DialogHandler& handler() { return handler_; }
  std::vector<PaintOp> LastPaint() const;

 private:
  class HeadlessControl;
  friend class HeadlessControl;
  friend class HeadlessBackend;
  // User-interface thread.
  void MoveFocusOn();
  void ResizeClient(int width, int height);

  HeadlessBackend& backend_;
  const DialogTemplate& template_;
  DialogHandler& handler_;
  const Resources& resources_;
  Rect client_;

  mutable std::mutex mutex_;  // guards everything below that tests read
  std::string caption_;
  std::vector<std::unique_ptr<HeadlessControl>> controls_;
  std::vector<std::pair<std::uint32_t, std::string>> system_menu_;
  std::map<int, int> timers_;
  const Icon* big_icon_ = nullptr;
  const Icon* small_icon_ = nullptr;
  std::vector<PaintOp> last_paint_;
  std::vector<Cue> cues_;
  std::vector<std::string> shown_folders_;
  std::atomic<int> attention_requests_{0};

  std::atomic<bool> ended_{false};
  int result_ = 0;
  std::atomic<int> focused_{0};
  bool iconic_ = false;
  DialogLifetime lifetime_;
};

}  // namespace vantor::platform::ui::headless
