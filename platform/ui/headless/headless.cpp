/*
 * Keeps dialogs, controls, message boxes and paint records in memory and serves them on one
 * user-interface thread, started by HeadlessBackend::Start. DoModal builds the controls from the
 * template, registers the dialog with the backend, runs the handler's init and a first paint, then
 * serves the queue until EndDialog. Simulated user actions enter through that queue and look up
 * the topmost or the first dialog; control changes go through Send. The dialog's mutex guards what
 * it shows, the backend's mutex the open dialogs, boxes and chooser answers. Handlers run with
 * neither held, as they may call back into methods that lock.
 */
#include "platform/ui/headless/headless.h"

#include <algorithm>

#include "platform/ui/dialog_rules.h"

namespace vantor::platform::ui::headless {

// ---- controls ---------------------------------------------------------------------------------

class HeadlessDialog::HControl final : public Control {
 public:
  HControl(HeadlessDialog& dialog, ControlState state)
      : dialog_(dialog), state_(std::move(state)) {}

  // Reads without locking: the id does not change after construction, and GetDlgItem calls this
  // while holding the dialog's mutex, which is not recursive.
  int Id() const override { return state_.id; }
  ControlKind Kind() const override { return state_.kind; }

  void SetText(std::string_view text) override {
    Apply([t = std::string(text)](ControlState& s) {
      s.text = t;
      // Counts a call that sets the same text again too, so repeated updates show.
      ++s.set_text_count;
    });
  }
  std::string GetText() override { return Read().text; }
  void Show(bool visible) override {
    Apply([visible](ControlState& s) { s.visible = visible; });
  }
  bool IsVisible() override { return Read().visible; }
  void SetFont(const FontDesc& font, bool) override {
    Apply([font](ControlState& s) { s.font = font; });
  }
  void SetImage(const Bitmap* bitmap) override {
    // Keeps the pointer, not the pixels: the bitmap must outlive whoever follows it from a
    // ControlState.
    Apply([bitmap](ControlState& s) { s.image = bitmap; });
  }
  void SetRange(int low, int high) override {
    Apply([low, high](ControlState& s) {
      s.range_low = low;
      s.range_high = high;
    });
  }
  void SetPos(int pos) override {
    // Clamped to the range held when the change runs, so SetRange comes first. With the default 0
    // to 100, a position of 150 is stored as 100.
    Apply([pos](ControlState& s) { s.pos = std::clamp(pos, s.range_low, s.range_high); });
  }
  bool GetCheck() override { return Read().checked; }
  void SetCheck(bool checked) override {
    Apply([checked](ControlState& s) { s.checked = checked; });
  }
  void SetBackgroundColour(Colour colour) override {
    Apply([colour](ControlState& s) { s.background = colour; });
  }
  void SetDefaultTextColour(Colour colour) override {
    Apply([colour](ControlState& s) { s.default_text_colour = colour; });
  }

  // Copies the whole state under one lock, so its fields belong together. The caller must not hold
  // the dialog's mutex.
  ControlState Read() const {
    std::lock_guard lock(dialog_.mutex_);
    return state_;
  }

 private:
  // A change made on another thread is a sent message: it runs on the user-interface thread.
  template <class F>
  void Apply(F f) {
    // The lock is taken inside the sent function, not around Send: a caller that waited with the
    // mutex held would block work on the user-interface thread that needs it.
    dialog_.Send([this, f] {
      std::lock_guard lock(dialog_.mutex_);
      f(state_);
    });
  }

  HeadlessDialog& dialog_;
  ControlState state_;
};

// ---- backend ----------------------------------------------------------------------------------

HeadlessBackend::HeadlessBackend(int base_x, int base_y) : base_x_(base_x), base_y_(base_y) {}

// The thread uses this object's queue and mutex, so it has to end first. After Join, or without
// Start, there is nothing to wait for.
HeadlessBackend::~HeadlessBackend() {
  if (thread_.joinable()) thread_.join();
}

std::unique_ptr<Dialog> HeadlessBackend::MakeDialog(const DialogTemplate& tmpl,
                                                    DialogHandler& handler,
                                                    const Resources& resources, Dialog*) {
  return std::make_unique<HeadlessDialog>(*this, tmpl, handler, resources);
}

void HeadlessBackend::Start(std::function<void()> main) {
  thread_ = std::thread([this, main = std::move(main)] {
    queue_.BindToCurrentThread();
    main();
    // Set before the mutex is taken below: a waiter that has just read false is already waiting
    // once the lock is granted, so the notify reaches it.
    finished_.store(true);
    {
      std::lock_guard lock(mutex_);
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

// The pointer is used after the lock is gone. The actions below therefore call this on the
// user-interface thread, where DoModal also adds and removes dialogs.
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
    if (HeadlessDialog* d = Top()) RunEscapeKey(*d, d->handler());
  });
}

void HeadlessBackend::PressEnter() {
  Call([this] {
    if (HeadlessDialog* d = Top()) RunEnterKey(*d, d->handler(), d->dialog_template());
  });
}

// Goes to the dialog opened first, even with another on top. The id is passed on without checking
// that SetTimer recorded it.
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
  queue_.Post([this, id] {
    if (HeadlessDialog* d = Top()) RunButtonCommand(*d, d->handler(), id);
  });
}

int HeadlessBackend::MessageBoxFor(std::string_view text, std::string_view caption) {
  auto box = std::make_shared<Box>();
  box->record = {std::string(text), std::string(caption), queue_.OnUiThread()};
  {
    std::lock_guard lock(mutex_);
    // A box opened after closing began counts as answered with OK and leaves no trace in the
    // history.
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
      queue_.WaitForWork([&] {
        std::lock_guard lock(mutex_);
        return box->answer.has_value();
      });
      {
        // Messages queued after the answer belong to the code after the box.
        std::lock_guard lock(mutex_);
        if (box->answer) break;
      }
      // One message per round, so the answer is checked again before the next message runs.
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
  cv_.wait(lock, [&] { return !open_boxes_.empty() || finished_.load(); });
  return open_boxes_.empty() ? MessageBoxRecord{} : open_boxes_.front()->record;
}

void HeadlessBackend::AnswerMessageBox(int answer) {
  {
    std::lock_guard lock(mutex_);
    if (open_boxes_.empty()) return;
    open_boxes_.front()->answer = answer;
    // Boxes are answered oldest first: with A and then B open, the first answer goes to A, the
    // next to B.
    open_boxes_.erase(open_boxes_.begin());
  }
  cv_.notify_all();
  queue_.Notify();
}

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

// ---- dialog -----------------------------------------------------------------------------------

HeadlessDialog::HeadlessDialog(HeadlessBackend& backend, const DialogTemplate& tmpl,
                               DialogHandler& handler, const Resources& resources)
    : backend_(backend), template_(tmpl), handler_(handler), resources_(resources) {
  client_ = ui::ClientRect(tmpl, backend.base_x(), backend.base_y());
}

HeadlessDialog::~HeadlessDialog() {
  // Cleared first, so that a paint still queued by Invalidate finds the flag false and leaves the
  // dialog alone.
  alive_->store(false);
  watch_.reset();
}

int HeadlessDialog::DoModal() {
  {
    std::lock_guard lock(mutex_);
    caption_ = std::string(template_.caption);
    for (const ControlTemplate& c : template_.controls) {
      ControlState s;
      s.id = c.id;
      s.kind = c.kind;
      s.style = c.style;
      s.text = std::string(c.text);
      s.visible = (c.style & kStyleVisible) != 0;
      // An image id of 0 means none, and a control that is not a picture keeps a null image
      // whatever its id.
      if (c.image) {
        if (c.kind == ControlKind::kPicture) s.image = resources_.BitmapById(c.image);
      }
      s.rect = ControlRect(c, backend_.base_x(), backend_.base_y());
      controls_.push_back(std::make_unique<HControl>(*this, std::move(s)));
    }
  }
  {
    std::lock_guard lock(backend_.mutex_);
    // Registered before the init runs, so an action served by a nested loop during OnInitDialog
    // already finds this dialog on top.
    backend_.dialogs_.push_back(this);
  }
  handler_.OnInitDialog();
  Paint();
  {
    std::lock_guard lock(backend_.mutex_);
    // Lets Start return, now that the init and the first paint are done.
    backend_.shown_ = true;
  }
  backend_.cv_.notify_all();

  MessageQueue& q = backend_.queue_;
  while (!ended_.load()) {
    // The predicate ends the wait when EndDialog was called and no message is left to wake the
    // loop.
    q.WaitForWork([this] { return ended_.load(); });
    // A handler run from here may open another dialog, whose own loop serves the same queue; this
    // loop goes on when that one has ended.
    q.RunPending();
  }
  {
    std::lock_guard lock(backend_.mutex_);
    auto& v = backend_.dialogs_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  return result_;
}

void HeadlessDialog::EndDialog(int result) {
  // Written before the flag, because DoModal returns the result once it sees ended_ set.
  result_ = result;
  ended_.store(true);
  backend_.queue_.Notify();
}

Control* HeadlessDialog::GetDlgItem(int id) {
  std::lock_guard lock(mutex_);
  for (auto& c : controls_)
    if (c->Id() == id) return c.get();
  return nullptr;
}

void HeadlessDialog::SetCaption(std::string_view caption) {
  Send([this, t = std::string(caption)] {
    std::lock_guard lock(mutex_);
    caption_ = t;
  });
}

std::string HeadlessDialog::Caption() {
  std::lock_guard lock(mutex_);
  return caption_;
}

void HeadlessDialog::SetIcon(const Icon* icon, bool big) {
  std::lock_guard lock(mutex_);
  (big ? big_icon_ : small_icon_) = icon;
}

bool HeadlessDialog::AppendSystemMenu(std::uint32_t id, std::string_view text) {
  // A template without a system menu refuses the entry, and nothing is recorded.
  if (!template_.system_menu) return false;
  std::lock_guard lock(mutex_);
  system_menu_.emplace_back(id, std::string(text));
  return true;
}

void HeadlessDialog::SetTimer(int id, int period_ms) {
  std::lock_guard lock(mutex_);
  // No clock runs: the period is just recorded, and ticks come from FireTimer. Setting the same id
  // again replaces its period.
  timers_[id] = period_ms;
}

void HeadlessDialog::Invalidate() {
  // The posted function holds its own share of the flag, since the dialog may be gone when its
  // turn comes; members are touched after the check.
  auto alive = alive_;
  backend_.queue_.Post([this, alive] {
    if (alive->load()) Paint();
  });
}

void HeadlessDialog::ListenForDeviceChanges(hid::Backend& backend) {
  watch_ = DeliverDeviceChanges(backend, backend_.queue_, alive_, handler_);
}

int HeadlessDialog::ShowMessageBox(std::string_view text, std::string_view caption) {
  return backend_.MessageBoxFor(text, caption);
}

std::optional<std::string> HeadlessDialog::ChooseFile(const FileChooserRequest& request) {
  std::lock_guard lock(backend_.mutex_);
  backend_.chooser_history_.push_back(request);
  // Returned as a copy, so one answer serves each later chooser until SetChooserAnswer replaces
  // it.
  return backend_.chooser_answer_;
}

bool HeadlessDialog::Send(std::function<void()> fn) {
  return backend_.queue_.Send(std::move(fn));
}

void HeadlessDialog::BeginClosing() {
  backend_.queue_.BeginClosing();
  std::vector<std::shared_ptr<HeadlessBackend::Box>> boxes;
  {
    std::lock_guard lock(backend_.mutex_);
    backend_.closing_ = true;
    // Emptied under the same lock that sets closing_: no new box can slip in between, and a later
    // AnswerMessageBox finds none to change.
    boxes.swap(backend_.open_boxes_);
    for (auto& b : boxes) b->answer = kIdOk;
  }
  backend_.cv_.notify_all();
}

// Finds the control under the lock but reads it after, because Read takes the same mutex. An
// unknown id gives a default state with id 0.
ControlState HeadlessDialog::State(int id) const {
  HControl* found = nullptr;
  {
    std::lock_guard lock(mutex_);
    for (auto& c : controls_)
      if (c->Id() == id) found = c.get();
  }
  return found ? found->Read() : ControlState{};
}

std::vector<ControlState> HeadlessDialog::States() const {
  std::vector<HControl*> list;
  {
    std::lock_guard lock(mutex_);
    for (auto& c : controls_) list.push_back(c.get());
  }
  std::vector<ControlState> out;
  // Each state is copied under a lock of its own, so two controls may be seen at slightly
  // different moments.
  for (HControl* c : list) out.push_back(c->Read());
  return out;
}

std::vector<std::pair<std::uint32_t, std::string>> HeadlessDialog::SystemMenu() const {
  std::lock_guard lock(mutex_);
  return system_menu_;
}

std::map<int, int> HeadlessDialog::Timers() const {
  std::lock_guard lock(mutex_);
  return timers_;
}

const Icon* HeadlessDialog::BigIcon() const {
  std::lock_guard lock(mutex_);
  return big_icon_;
}

const Icon* HeadlessDialog::SmallIcon() const {
  std::lock_guard lock(mutex_);
  return small_icon_;
}

namespace {
// Notes drawing calls in order instead of making pixels. The entries point to the bitmap or icon
// and do not own it.
class RecordingPaint final : public PaintContext {
 public:
  explicit RecordingPaint(Rect client) : client_(client) {}
  Rect ClientRect() const override { return client_; }
  void StretchBitmap(const Bitmap& bitmap, int x, int y, int w, int h) override {
    // The destination holds corners, not a size: x 10, y 20, w 30, h 40 is stored as 10, 20, 40,
    // 60.
    ops.push_back({PaintOp::Kind::kStretchBitmap, &bitmap, nullptr, {x, y, x + w, y + h}});
  }
  void PaintIcon(const Icon& icon, int x, int y) override {
    const Bitmap* b = icon.Best(32);
    // The square takes the width of the picture chosen for size 32, or 32 without one: at 5, 5 a
    // width of 32 gives 5, 5, 37, 37.
    const int s = b ? b->width : 32;
    ops.push_back({PaintOp::Kind::kIcon, nullptr, &icon, {x, y, x + s, y + s}});
  }
  std::vector<PaintOp> ops;

 private:
  Rect client_;
};
}  // namespace

std::vector<PaintOp> HeadlessDialog::Paint() {
  RecordingPaint pc(client_);
  handler_.OnPaint(pc);
  ++paints_;
  // Locked after the handler has painted, since OnPaint may itself look up or read controls.
  std::lock_guard lock(mutex_);
  last_paint_ = pc.ops;
  return pc.ops;
}

std::vector<PaintOp> HeadlessDialog::LastPaint() const {
  std::lock_guard lock(mutex_);
  return last_paint_;
}

ControlColours HeadlessDialog::QueryColours(int id) {
  ControlColours colours = DefaultControlColours();
  // An id without a control is put to the handler as a static.
  ControlKind kind = ControlKind::kStatic;
  if (Control* c = GetDlgItem(id)) kind = c->Kind();
  handler_.OnCtlColor(colours, id, kind);
  return colours;
}

}  // namespace vantor::platform::ui::headless
