// The in-memory dialog and its controls: the state a test reads, and the paint it records.
#include <algorithm>

#include "platform/ui/dialog_rules.h"
#include "platform/ui/dialog_scaffold.h"
#include "platform/ui/headless/headless.h"

namespace vantor::platform::ui::headless {

// ---- controls ---------------------------------------------------------------------------------

class HeadlessDialog::HeadlessControl final : public Control {
 public:
  HeadlessControl(HeadlessDialog& dialog, ControlState state)
      : dialog_(dialog), state_(std::move(state)) {}

  // Id and kind are read without the lock because no method here changes them after construction.
  int Id() const override { return state_.id; }
  ControlKind Kind() const override { return state_.kind; }

  void SetText(std::string_view text) override {
    ChangeState([t = std::string(text)](ControlState& s) {
      s.text = t;
      // Grows even when the same text is set again, whereas SetAccessibleName counts real changes
      // only.
      ++s.set_text_count;
    });
  }
  std::string GetText() override { return Read().text; }
  void Show(bool visible) override {
    ChangeState([visible](ControlState& s) { s.visible = visible; });
  }
  bool IsVisible() override { return Read().visible; }
  void SetFont(const FontDesc& font, bool) override {
    ChangeState([font](ControlState& s) { s.font = font; });
  }
  void SetImage(const Bitmap* bitmap) override {
    ChangeState([bitmap](ControlState& s) { s.image = bitmap; });
  }
  void SetRange(int low, int high) override {
    ChangeState([low, high](ControlState& s) {
      s.range_low = low;
      s.range_high = high;
    });
  }
  void SetPos(int pos) override {
    // With a range of 0 to 100, a position of 130 is stored as 100 and one of -5 as 0. SetRange
    // itself leaves the stored position alone.
    ChangeState([pos](ControlState& s) { s.pos = std::clamp(pos, s.range_low, s.range_high); });
  }
  bool GetCheck() override { return Read().checked; }
  void SetCheck(bool checked) override {
    ChangeState([checked](ControlState& s) { s.checked = checked; });
  }
  void SetBackgroundColour(Colour colour) override {
    ChangeState([colour](ControlState& s) { s.background = colour; });
  }
  void SetDefaultTextColour(Colour colour) override {
    ChangeState([colour](ControlState& s) { s.default_text_colour = colour; });
  }
  void SetAccessibleName(std::string_view name) override {
    ChangeState([n = std::string(name)](ControlState& s) {
      if (s.accessible_name == n) return;
      s.accessible_name = n;
      ++s.set_name_count;
    });
  }
  void Move(int x, int y, int cx, int cy) override {
    ChangeState([this, x, y, cx, cy](ControlState& s) {
      // A throwaway template carries the new place, so that ControlRect converts it with the same
      // base units that DoModal used for the first layout.
      const ControlTemplate moved{s.id, s.kind, s.style, {}, 0, x, y, cx, cy};
      s.rect = ControlRect(moved, dialog_.backend_.base_x(), dialog_.backend_.base_y());
    });
  }

  // Hands out a copy taken under the dialog's lock, so a test can look at it while the dialog goes
  // on changing. The caller must not hold mutex_.
  ControlState Read() const {
    std::lock_guard lock(dialog_.mutex_);
    return state_;
  }

 private:
  // Changes the control's state on the user-interface thread; from another thread this is a
  // sent message, and the caller waits.
  template <class F>
  void ChangeState(F f) {
    // On the user-interface thread Send runs the work at once, so the caller must not hold mutex_,
    // which the work takes itself. From another thread, a change sent while the queue is closing
    // is dropped without a word to the caller.
    dialog_.Send([this, f] {
      std::lock_guard lock(dialog_.mutex_);
      f(state_);
    });
  }

  HeadlessDialog& dialog_;
  ControlState state_;
};

// ---- dialog -----------------------------------------------------------------------------------

HeadlessDialog::HeadlessDialog(HeadlessBackend& backend, const DialogTemplate& tmpl,
                               DialogHandler& handler, const Resources& resources)
    : backend_(backend), template_(tmpl), handler_(handler), resources_(resources) {
  client_ = ui::ClientRect(tmpl, backend.base_x(), backend.base_y());
}

HeadlessDialog::~HeadlessDialog() {
  // Work wrapped by lifetime_ may still wait in the backend's queue, which does not belong to this
  // dialog, so the lifetime is ended before the members go.
  lifetime_.End();
}

// Builds the controls, lets the handler set them up, records a first paint and then serves the
// backend's queue until EndDialog was called. It runs on the thread that serves that queue.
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
      if (c.image) {
        // Only pictures get their bitmap here; an image id on another kind of control is passed
        // over.
        if (c.kind == ControlKind::kPicture) s.image = resources_.BitmapById(c.image);
      }
      s.rect = ControlRect(c, backend_.base_x(), backend_.base_y());
      controls_.push_back(std::make_unique<HeadlessControl>(*this, std::move(s)));
    }
  }
  {
    std::lock_guard lock(backend_.mutex_);
    backend_.dialogs_.push_back(this);
  }
  // Called with no lock held, since the handler may reach controls and caption, whose methods lock
  // mutex_.
  handler_.OnInitDialog();
  Paint();
  {
    std::lock_guard lock(backend_.mutex_);
    // Set only after the handler's setup and the first paint, so whoever waits for shown_ finds
    // the dialog filled in.
    backend_.shown_ = true;
  }
  backend_.cv_.notify_all();

  MessageQueue& q = backend_.queue_;
  // If OnInitDialog already ended the dialog, the body is skipped. Otherwise RunPending empties
  // the queue, so messages behind the one that ended the dialog still run before the flag is
  // looked at again.
  while (!ended_.load()) {
    q.WaitForWork([this] { return ended_.load(); });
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
  // The result is stored before the flag, so that DoModal finds it in place once it sees ended_.
  // Notify then wakes a loop that is waiting with an empty queue.
  result_ = result;
  ended_.store(true);
  backend_.queue_.Notify();
}

Control* HeadlessDialog::GetDlgItem(int id) {
  std::lock_guard lock(mutex_);
  return FindControl(controls_, id);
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
  // Only the pointer is kept, so the icon must outlive its use through BigIcon or SmallIcon.
  std::lock_guard lock(mutex_);
  (big ? big_icon_ : small_icon_) = icon;
}

bool HeadlessDialog::AppendSystemMenu(std::uint32_t id, std::string_view text) {
  if (!template_.system_menu) return false;
  std::lock_guard lock(mutex_);
  system_menu_.emplace_back(id, std::string(text));
  return true;
}

void HeadlessDialog::SetTimer(int id, int period_ms) {
  std::lock_guard lock(mutex_);
  // Notes the period only; a second call with the same id replaces the first.
  timers_[id] = period_ms;
}

void HeadlessDialog::Invalidate() {
  // Posted rather than painted on the spot, so OnPaint may call this without recursing. Each call
  // queues a paint of its own; they are not merged.
  backend_.queue_.Post(lifetime_.WhileAlive([this] { Paint(); }));
}

void HeadlessDialog::ListenForDeviceChanges(hid::Backend& backend) {
  lifetime_.ListenForDeviceChanges(backend, backend_.queue_, handler_);
}

int HeadlessDialog::ShowMessageBox(std::string_view text, std::string_view caption) {
  return backend_.MessageBoxFor(text, caption);
}

int HeadlessDialog::AskTwoWays(std::string_view text, std::string_view caption,
                               std::string_view first, std::string_view second) {
  return backend_.MessageBoxFor(text, caption, {std::string(first), std::string(second)});
}

std::optional<std::string> HeadlessDialog::ChooseFile(const FileChooserRequest& request) {
  // Answers at once from chooser_answer_, after noting the request for a test to check.
  std::lock_guard lock(backend_.mutex_);
  backend_.chooser_history_.push_back(request);
  return backend_.chooser_answer_;
}

bool HeadlessDialog::Send(std::function<void()> fn) {
  return backend_.queue_.Send(std::move(fn));
}

void HeadlessDialog::BeginClosing() {
  // The queue closes first, which releases senders still waiting. The open boxes are then taken
  // off the list and answered with kIdOk under the lock, before the waiters on cv_ are woken.
  backend_.queue_.BeginClosing();
  std::vector<std::shared_ptr<HeadlessBackend::Box>> boxes;
  {
    std::lock_guard lock(backend_.mutex_);
    backend_.closing_ = true;
    boxes.swap(backend_.open_boxes_);
    for (auto& b : boxes) b->answer = kIdOk;
  }
  backend_.cv_.notify_all();
}

ControlState HeadlessDialog::State(int id) const {
  // The lock covers the search only, because Read takes mutex_ again. An id without a control
  // gives a default ControlState.
  HeadlessControl* found = nullptr;
  {
    std::lock_guard lock(mutex_);
    found = FindControl(controls_, id);
  }
  return found ? found->Read() : ControlState{};
}

std::vector<ControlState> HeadlessDialog::States() const {
  std::vector<HeadlessControl*> list;
  {
    std::lock_guard lock(mutex_);
    for (auto& c : controls_) list.push_back(c.get());
  }
  std::vector<ControlState> out;
  // Each control is read under a lock of its own, so a change from elsewhere can fall between two
  // entries of the list.
  for (HeadlessControl* c : list) out.push_back(c->Read());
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
// Draws nothing: each call becomes a PaintOp with its target rectangle as edges, so x 5, y 6, w
// 10, h 20 is noted as {5, 6, 15, 26}. The ops point to the artwork and do not copy it.
class RecordingPaint final : public PaintContext {
 public:
  explicit RecordingPaint(Rect client) : client_(client) {}
  Rect ClientRect() const override { return client_; }
  void StretchBitmap(const Bitmap& bitmap, int x, int y, int w, int h) override {
    ops.push_back({PaintOp::Kind::kStretchBitmap, &bitmap, nullptr, {x, y, x + w, y + h}});
  }
  void PaintIcon(const Icon& icon, int x, int y) override {
    // The square's side is the width of the image chosen for size 32, or 32 when there is none.
    const Bitmap* b = icon.Best(32);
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
  // The handler paints without the lock, so it may call dialog methods that take it; only storing
  // the finished list is guarded.
  handler_.OnPaint(pc);
  std::lock_guard lock(mutex_);
  last_paint_ = pc.ops;
  return pc.ops;
}

std::vector<PaintOp> HeadlessDialog::LastPaint() const {
  std::lock_guard lock(mutex_);
  return last_paint_;
}

void HeadlessDialog::MoveFocusOn() {
  std::vector<ControlState> states = States();
  if (states.empty()) return;
  const int focused = focused_.load();
  // Starting from the last control makes the search begin at index 0 when no control has the
  // focused id: with three controls, (2 + 1) % 3 is 0.
  std::size_t from = states.size() - 1;
  for (std::size_t i = 0; i < states.size(); ++i)
    if (states[i].id == focused) from = i;
  // The last step comes back to the starting control, so a lone tab stop keeps the focus. When no
  // visible control is a tab stop, the focus stays as it was.
  for (std::size_t step = 1; step <= states.size(); ++step) {
    const ControlState& s = states[(from + step) % states.size()];
    if ((s.style & kStyleTabStop) && s.visible) {
      focused_.store(s.id);
      return;
    }
  }
}

void HeadlessDialog::ResizeClient(int width, int height) {
  if (!template_.resizable) return;
  {
    // Released before OnSize, whose handler may move controls and so needs mutex_. The client area
    // is kept in pixels, while the handler is told dialog units.
    std::lock_guard lock(mutex_);
    client_ = Rect{0, 0, width, height};
  }
  handler_.OnSize(PixelsToDialogUnitsX(width, backend_.base_x()),
                  PixelsToDialogUnitsY(height, backend_.base_y()));
}

ControlColours HeadlessDialog::QueryColours(int id) {
  ControlColours colours = DefaultControlColours();
  // An id without a control is put to the handler as kStatic. The handler starts from the default
  // colours and changes what it wants.
  ControlKind kind = ControlKind::kStatic;
  if (Control* c = GetDlgItem(id)) kind = c->Kind();
  handler_.OnCtlColor(colours, id, kind);
  return colours;
}

}  // namespace vantor::platform::ui::headless
