/*
 * Shows a station's run as a grid of coloured tiles and lets the user stop it or close the window
 * without losing track of running jobs. The station runs on a thread of its own, started in
 * OnInitDialog; its observer calls only queue records, sounds and problems under mutex_. Refresh,
 * on the user-interface thread, collects these with a snapshot of the station, has the model turn
 * the snapshot into tiles and writes what changed into the controls. Closing goes through
 * AskToClose and normally waits for RunEndedOnUi. DoModal cancels and joins the run before the
 * dialog object is dropped.
 */
#include "ui/station/station_window.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "platform/process/process.h"
#include "platform/ui/dialog_rules.h"
#include "ui/app_resources.h"
#include "ui/resource.h"

namespace vantor::ui {

using platform::ui::Colour;
using platform::ui::ControlKind;
using platform::ui::ControlTemplate;
using platform::ui::FontDesc;
using platform::ui::Rgb;
using tiles::Join;
using tiles::TileState;

namespace {

// Dialog units.
constexpr int kMargin = 6;
constexpr int kTileW = 150;
constexpr int kNarrowTileW = 124;  // eight columns: 32 tiles fit a 1920 x 1080 screen at 100 %
// The parts that LayOut stacks add up to this: 12 + 16 + 10 + 10 + 10, and 30 for the text below
// them. All but the last are literals there, so a smaller height comes out of the text.
constexpr int kTileH = 88;
constexpr int kGap = 4;
// Holds the strip's three lines, of which the notice ends lowest, at 29 + 9 = 38.
constexpr int kStripH = 40;
constexpr int kStopW = 72;
constexpr int kSoundsW = 44;
constexpr int kOpenLogW = 60;
// A single tile would make the window only 6 + 150 + 6 = 162 wide. At 320 the counters still get
// 314 - 72 - 44 - 8 - 6 = 184.
constexpr int kMinWidth = 320;  // the strip's room

constexpr std::string_view kFace = "MS Shell Dlg";

// The text colour serves each part of the tile except the status line, which has its own.
struct TileColours {
  Colour back, text, status;
};

// kEmpty leaves the switch for the grey at the end, which also covers a value outside the
// enumeration, so a colour is returned in every case.
TileColours ColoursOf(TileState state) {
  switch (state) {
    case TileState::kFailed:
      return {Rgb(204, 0, 0), Rgb(255, 255, 255), Rgb(255, 255, 255)};
    case TileState::kPassed:
      return {Rgb(198, 239, 206), Rgb(0, 60, 0), Rgb(0, 128, 0)};
    case TileState::kRunning:
      return {Rgb(255, 242, 204), Rgb(0, 0, 0), Rgb(191, 96, 0)};
    case TileState::kWaiting:
      return {Rgb(255, 255, 255), Rgb(0, 0, 0), Rgb(0, 0, 0)};
    case TileState::kEmpty:
      break;
  }
  return {Rgb(222, 222, 222), Rgb(80, 80, 80), Rgb(80, 80, 80)};
}

// The columns the window opens with.
int ColumnsFor(int slots) {
  // Up to four slots share one row; 16 slots give 6 columns in 3 rows, and from 19 on there are 8
  // columns.
  if (slots <= 4) return std::max(1, slots);
  if (slots <= 8) return 4;
  if (slots <= 18) return 6;
  return 8;
}

// Narrower tiles when the window opens with eight columns, and they stay so when it is resized.
int TileWidthFor(int slots) {
  return ColumnsFor(slots) >= 8 ? kNarrowTileW : kTileW;
}

// The steady clock does not jump when the system's time is set, so differences such as the elapsed
// time stay true.
std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A tile's text a little off its left edge. (Built by appending: GCC 12 warns falsely about
// `" " + std::string`.)
// A tile's text a little in from its edge, on every line.
std::string Indented(const std::string& text) {
  // "a\nb" becomes " a\n b". An empty text becomes a single space, which is why Refresh tests for
  // one before it fills the text part.
  std::string out(" ");
  for (const char c : text) {
    out += c;
    if (c == '\n') out += ' ';
  }
  return out;
}

}  // namespace

// Computes each tile's rectangle and the size the content needs, in dialog units. A client_cx of 0
// or less asks for the opening layout; otherwise as many columns are used as fit. Opening with 16
// slots gives 6 columns and 3 rows: cx = 12 + 900 + 20 = 932 and cy = 46 + 264 + 8 + 6 = 324.
TileGrid TileGridFor(int slots, int client_cx) {
  slots = std::max(1, slots);
  const int tile_w = TileWidthFor(slots);
  TileGrid g;
  // Each tile takes its width and a gap, except that the last needs no gap, hence the added kGap.
  // With 16 slots and a width of 640: (640 - 6 + 4) / 154 = 4 columns. The clamp keeps one column
  // in a very narrow window and no more columns than slots.
  g.columns = client_cx <= 0 ? ColumnsFor(slots)
                             : std::clamp((client_cx - kMargin + kGap) / (tile_w + kGap), 1, slots);
  // Rounds up, so a last row that is only partly filled still counts: 17 slots in 4 columns give
  // 20 / 4 = 5 rows.
  g.rows = (slots + g.columns - 1) / g.columns;
  const int top = kMargin + kStripH;
  for (int i = 0; i < slots; ++i) {
    const int x = kMargin + (i % g.columns) * (tile_w + kGap);
    const int y = top + (i / g.columns) * (kTileH + kGap);
    g.tiles.push_back({x, y, x + tile_w, y + kTileH});
  }
  g.cx = std::max(2 * kMargin + g.columns * tile_w + (g.columns - 1) * kGap, kMinWidth);
  g.cy = top + g.rows * kTileH + (g.rows - 1) * kGap + kMargin;
  return g;
}

// The parameter has been moved from when station_ and model_ are built, so they read options_,
// which therefore has to be initialised before them.
StationWindow::StationWindow(platform::ui::Backend& ui, platform::hid::Backend& hid,
                             StationWindowOptions options, station::JobFactory jobs)
    : ui_(ui),
      hid_(hid),
      options_(std::move(options)),
      station_(hid_, options_.settings, std::move(jobs)),
      model_(options_.labels) {
  // Has to come before BuildTemplate, which sizes the controls and states_ by it; later loops
  // index both without further limits.
  options_.slots = std::clamp(options_.slots, 1, 64);
  station_.SetObserver(this);
  BuildTemplate();
}

// Covers a window destroyed while its run is still going. After DoModal() wnd_ is null and run_ is
// joined, so only CancelAll is called again. BeginClosing comes first, or the run's thread could
// wait in Send for the thread that is joining it.
StationWindow::~StationWindow() {
  if (wnd_) wnd_->BeginClosing();
  station_.CancelAll();
  if (run_.joinable()) run_.join();
}

void StationWindow::BuildTemplate() {
  const TileGrid grid = TileGridFor(options_.slots, 0);
  // The control templates view these strings instead of owning them. Growing past the reserved
  // room would move the strings and leave the views dangling, so the reserve must cover each push
  // below. LayOut picks them by index, so they are filled before it runs and keep their order.
  texts_.reserve(8);
  texts_.push_back(options_.caption);
  texts_.push_back("Stop taking new");
  texts_.push_back("Sounds");
  texts_.push_back("Open log folder");
  controls_ = LayOut(0);
  template_ = platform::ui::DialogTemplate{900,  texts_[0], grid.cx, grid.cy,  true,
                                           true, kFace,     8,       controls_};
  template_.resizable = true;
  // Records the real opening width rather than 0, so that a first OnSize with that width does
  // nothing. Laying out at it gives the opening columns again: for 16 slots (932 - 6 + 4) / 154 =
  // 6.
  laid_out_cx_ = grid.cx;
  states_.assign(static_cast<std::size_t>(options_.slots), TileState::kWaiting);
}

// Depends only on the number of slots and the width, and emits the same controls in the same order
// for every width. OnSize relies on that when it compares two layouts entry by entry.
std::vector<ControlTemplate> StationWindow::LayOut(int client_cx) const {
  using namespace platform::ui;
  const TileGrid grid = TileGridFor(options_.slots, client_cx);
  // In a window wider than its tiles the strip reaches to the window's edge; in a narrower one it
  // keeps the width of the content, so its parts are not squeezed together.
  const int cx = std::max(grid.cx, client_cx);
  std::vector<ControlTemplate> out;
  const std::uint32_t label = kStyleVisible | kStyleNoPrefix | kStyleFilled;
  const std::string_view none;
  // The strip: counters, the sounds switch and "Stop taking new" on top, then the log and a line
  // for notices; it spans the width, the two switches at its right end.
  const int right = cx - kMargin;
  out.push_back({kIdCounters, ControlKind::kStatic, kStyleVisible | kStyleNoPrefix, none, 0,
                 kMargin, kMargin + 2, right - kStopW - kSoundsW - 2 * kGap - kMargin, 10});
  out.push_back({kIdSounds, ControlKind::kCheckBox, kStyleVisible | kStyleTabStop, texts_[2], 0,
                 right - kStopW - kGap - kSoundsW, kMargin + 1, kSoundsW, 12});
  out.push_back({kIdStop, ControlKind::kButton, kStyleVisible | kStyleTabStop, texts_[1], 0,
                 right - kStopW, kMargin, kStopW, 14});
  out.push_back({kIdLog, ControlKind::kStatic, kStyleVisible | kStyleNoPrefix, none, 0, kMargin,
                 kMargin + 18, right - kOpenLogW - kGap - kMargin, 9});
  out.push_back({kIdOpenLogFolder, ControlKind::kButton, kStyleVisible | kStyleTabStop, texts_[3],
                 0, right - kOpenLogW, kMargin + 16, kOpenLogW, 12});
  out.push_back({kIdNotice, ControlKind::kStatic, kStyleVisible | kStyleNoPrefix, none, 0, kMargin,
                 kMargin + 29, right - kMargin, 9});
  // The horizontal offsets must leave no gap either: the bar takes tile_w - 36 and the percentage
  // the remaining 36 on the same row.
  for (int i = 0; i < options_.slots; ++i) {
    const Rect& r = grid.tiles[static_cast<std::size_t>(i)];
    const int x = r.left, y = r.top, tile_w = r.Width();
    // The parts fill the tile's rectangle, so the tile shows as one block of its colour. The bar
    // is the tile's stop for the keyboard, and screen readers hear the whole tile through it.
    out.push_back({TileId(i, kLabel), ControlKind::kStatic, label, none, 0, x, y, tile_w, 12});
    out.push_back(
        {TileId(i, kStatus), ControlKind::kStatic, label, none, 0, x, y + 12, tile_w, 16});
    out.push_back({TileId(i, kLine), ControlKind::kStatic, label, none, 0, x, y + 28, tile_w, 10});
    out.push_back(
        {TileId(i, kVersions), ControlKind::kStatic, label, none, 0, x, y + 38, tile_w, 10});
    out.push_back({TileId(i, kBar), ControlKind::kProgress,
                   kStyleVisible | kStyleSmooth | kStyleBorder | kStyleTabStop, none, 0, x, y + 48,
                   tile_w - 36, 10});
    out.push_back({TileId(i, kPercent), ControlKind::kStatic, label | kStyleCenter, none, 0,
                   x + tile_w - 36, y + 48, 36, 10});
    out.push_back({TileId(i, kText), ControlKind::kStatic, label | kStyleMultiline, none, 0, x,
                   y + 58, tile_w, kTileH - 58});
  }
  return out;
}

// The height has no influence on the layout, so a change of height alone returns here, as do calls
// before the dialog object exists or with no width.
void StationWindow::OnSize(int cx, int /*cy*/) {
  if (!wnd_ || cx <= 0 || cx == laid_out_cx_) return;
  // The old positions are computed again from the remembered width instead of being stored, and
  // only controls whose rectangle differs are moved. laid_out_cx_ must be updated after this line.
  const std::vector<ControlTemplate> was = LayOut(laid_out_cx_);
  const std::vector<ControlTemplate> now = LayOut(cx);
  laid_out_cx_ = cx;
  for (std::size_t i = 0; i < now.size() && i < was.size(); ++i) {
    const ControlTemplate& a = was[i];
    const ControlTemplate& b = now[i];
    if (a.x == b.x && a.y == b.y && a.cx == b.cx && a.cy == b.cy) continue;
    if (platform::ui::Control* c = wnd_->GetDlgItem(b.id)) c->Move(b.x, b.y, b.cx, b.cy);
  }
}

int StationWindow::DoModal() {
  wnd_ = ui_.MakeDialog(template_, *this, AppResources(), nullptr);
  const int result = wnd_->DoModal();
  // However the window ended: nothing sent from the run's thread waits for it any more, the
  // jobs still running are cancelled (their controllers must be upgraded again) and waited for.
  wnd_->BeginClosing();
  station_.CancelAll();
  // The run's thread uses wnd_ for its last Send, so the dialog may be released only after the
  // join.
  if (run_.joinable()) run_.join();
  wnd_.reset();
  return result;
}

// Holds the run's result only once the run is over; after DoModal() that is certain.
station::RunEnd StationWindow::End() const {
  std::lock_guard lock(mutex_);
  return end_;
}

// The order matters: the opening time and the fonts first, then a Refresh so that the tiles are
// filled from the start, then the timer, and last the thread, whose end is sent back to this
// window.
bool StationWindow::OnInitDialog() {
  opened_ms_ = SteadyMs();
  const platform::ui::Icon* icon = AppResources().IconById(IDR_STATION);
  wnd_->SetIcon(icon, true);
  wnd_->SetIcon(icon, false);
  label_font_ = FontDesc{std::string(kFace), 0, 90, 700, false};
  status_font_ = FontDesc{std::string(kFace), 0, 120, 700, false};
  small_font_ = FontDesc{std::string(kFace), 0, 80, 400, false};
  for (int i = 0; i < options_.slots; ++i) {
    wnd_->GetDlgItem(TileId(i, kLabel))->SetFont(label_font_, false);
    wnd_->GetDlgItem(TileId(i, kStatus))->SetFont(status_font_, false);
    for (Part p : {kLine, kVersions, kPercent, kText})
      wnd_->GetDlgItem(TileId(i, p))->SetFont(small_font_, false);
    wnd_->GetDlgItem(TileId(i, kBar))->SetRange(0, 100);
  }
  wnd_->GetDlgItem(kIdSounds)->SetCheck(true);
  SetText(kIdLog, options_.settings.log.empty() ? std::string("Log: none")
                                                : "Log: " + options_.settings.log);
  wnd_->GetDlgItem(kIdOpenLogFolder)->Show(!options_.settings.log.empty());
  if (!options_.label_problems.empty())
    SetText(kIdNotice, std::string("Label file: ").append(Join(options_.label_problems, "; ")));
  Refresh();
  wnd_->SetTimer(kRefreshTimer, options_.refresh_ms);
  // Run() returns only at the end of the run. The result is stored before run_done_ is set, so
  // whoever sees the flag can read a finished end_. The flag is set before the Send, so AskToClose
  // can know of the end before RunEndedOnUi has had its turn.
  run_ = std::thread([this] {
    const station::RunEnd end = station_.Run(options_.started);
    {
      std::lock_guard lock(mutex_);
      end_ = end;
    }
    run_done_.store(true);
    // Dropped once the window is closing; then nobody waits for this.
    wnd_->Send([this] { RunEndedOnUi(); });
  });
  return true;
}

// Writes a text only when it differs from the last one written to that control, which spares a
// redraw on each timer tick. The comparison is with last_text_, not the control, so texts must be
// set through here; erasing an entry forces the next write.
void StationWindow::SetText(int id, const std::string& text) {
  auto [it, added] = last_text_.try_emplace(id, text);
  if (!added && it->second == text) return;
  it->second = text;
  if (platform::ui::Control* c = wnd_->GetDlgItem(id)) c->SetText(text);
}

// Runs on each timer tick and after actions that change what the window says. It touches controls
// and plays sounds, so it belongs to the user-interface thread.
void StationWindow::Refresh() {
  ++refreshes_;
  const std::vector<tiles::Tile>& tiles = model_.Update(station_.Snapshot(), SteadyMs());
  shown_ = tiles;
  const int slots = options_.slots;
  for (int i = 0; i < slots; ++i) {
    // A slot without a tile from the model shows a default one. Tiles beyond the slots are not
    // drawn here; MoreText reports them in the notice line.
    const tiles::Tile t =
        i < static_cast<int>(tiles.size()) ? tiles[static_cast<std::size_t>(i)] : tiles::Tile{};
    TileState& state = states_[static_cast<std::size_t>(i)];
    // Without this a label that reads the same before and after, say from waiting to running,
    // would be skipped by SetText and keep its old background.
    if (state != t.state) {
      state = t.state;
      // A new colour: every part draws again.
      for (int p = 0; p < kParts; ++p) last_text_.erase(TileId(i, static_cast<Part>(p)));
    }
    SetText(TileId(i, kLabel), Indented(t.label));
    SetText(TileId(i, kStatus), Indented(t.StatusLine()));
    SetText(TileId(i, kLine), Indented(t.ArrivalLine()));
    SetText(TileId(i, kVersions), Indented(t.versions));
    SetText(TileId(i, kPercent), t.percent_text);
    const std::string text = t.Text();
    SetText(TileId(i, kText), text.empty() ? std::string() : Indented(text));
    const int pos = t.show_bar ? t.percent : 0;
    // The same saving as in SetText, for the bar: its position is set only when it is new or has
    // changed.
    auto [it, added] = last_pos_.try_emplace(TileId(i, kBar), pos);
    if (added || it->second != pos) {
      it->second = pos;
      wnd_->GetDlgItem(TileId(i, kBar))->SetPos(pos);
    }
    // What a screen reader says of the tile, on its bar (the tile's stop for the keyboard). The
    // window layer announces a name only when it changed.
    tiles::Tile named = t;
    if (named.label.empty()) named.label = tiles::SlotName(i);
    wnd_->GetDlgItem(TileId(i, kBar))->SetAccessibleName(named.AccessibleName());
  }

  std::vector<station::Record> ended;
  std::vector<platform::ui::Cue> cues;
  std::vector<std::string> problems;
  {
    // Records and problems are copied because the counters and the notice need all of them each
    // time. The cues are swapped out, so each sound plays once. The lock covers only this, so the
    // station's calls are not held up by drawing.
    std::lock_guard lock(mutex_);
    ended = ended_;
    cues.swap(cues_);
    problems = problems_;
  }
  const double elapsed_s = static_cast<double>(SteadyMs() - opened_ms_) / 1000.0;
  counters_text_ = tiles::CountersText(tiles::CountersOf(ended, elapsed_s));
  SetText(kIdCounters, counters_text_);

  std::vector<std::string> notices = problems;
  if (std::string more = tiles::MoreText(tiles, static_cast<std::size_t>(slots)); !more.empty())
    notices.push_back(std::move(more));
  // Closing is tested before stopped_taking_, because waiting to close sets that as well and would
  // otherwise show the weaker message.
  if (closing_ == Closing::kWaiting)
    notices.push_back("Closing once the running jobs have finished");
  else if (closing_ == Closing::kCancelling)
    notices.push_back("Closing: the running jobs are being cancelled");
  else if (stopped_taking_)
    notices.push_back("No new controllers are taken; the running jobs finish");
  if (!options_.label_problems.empty())
    notices.push_back(std::string("Label file: ").append(Join(options_.label_problems, "; ")));
  if (!folder_problem_.empty()) notices.push_back(folder_problem_);
  SetText(kIdNotice, Join(notices, " \u2014 "));

  const bool sounds = wnd_->GetDlgItem(kIdSounds)->GetCheck();
  bool failed = false;
  // The cues are used up even with the sounds switched off, so they do not play late when it is
  // switched on. Several failures in one refresh ask for attention once, whatever the switch says.
  for (platform::ui::Cue cue : cues) {
    if (sounds) wnd_->PlayCue(cue);
    failed = failed || cue == platform::ui::Cue::kFailure;
  }
  if (failed) wnd_->RequestAttention();
}

void StationWindow::OnTimer(int id) {
  if (id == kRefreshTimer) Refresh();
}

void StationWindow::OnCtlColor(platform::ui::ControlColours& colours, int control_id,
                               ControlKind /*kind*/) {
  // Takes the number apart into tile and part: kTileBase + 2 * kTileStride + kStatus is the status
  // line of tile 2. Numbers below kTileBase belong to the strip, which keeps its default colours.
  if (control_id < kTileBase) return;
  const int tile = (control_id - kTileBase) / kTileStride;
  const int part = (control_id - kTileBase) % kTileStride;
  if (tile >= static_cast<int>(states_.size())) return;
  const TileColours c = ColoursOf(states_[static_cast<std::size_t>(tile)]);
  colours.SetBkColor(c.back);
  colours.SetTextColor(part == kStatus ? c.status : c.text);
}

// True tells the dialog that the command has been dealt with.
bool StationWindow::OnCommand(int id) {
  if (id == kIdStop) {
    // Taking is stopped once; nothing here resumes it, and further clicks do nothing.
    if (!stopped_taking_) {
      stopped_taking_ = true;
      station_.StopTaking();
      SetText(kIdStop, "Stopped");
      Refresh();
    }
    return true;
  }
  if (id == kIdOpenLogFolder) {
    ShowLogFolder();
    return true;
  }
  if (id == platform::ui::kIdCancel) {
    AskToClose();
    return true;
  }
  // Enter (OK) closes nothing here.
  return id == platform::ui::kIdOk;
}

void StationWindow::ShowLogFolder() {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::path(options_.settings.log).parent_path();
  // A bare file name such as "run.log" has no parent path, so the current folder is meant.
  if (folder.empty()) folder = ".";
  // The overload with an error code does not throw; on failure the folder is shown as it was
  // given.
  const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  const std::string why = wnd_->ShowFolder((ec ? folder : absolute).lexically_normal().string());
  // Emptied on success, so an earlier message leaves the notice line with the Refresh below.
  folder_problem_ = why.empty() ? std::string() : "The log's folder could not be opened: " + why;
  Refresh();
}

// Ends the dialog directly only when the run is over. Otherwise it records in closing_ how to
// close and leaves the closing to RunEndedOnUi. Asking again while it waits for jobs brings up the
// question anew, so the user can still change to cancelling.
void StationWindow::AskToClose() {
  // A second request to close can arrive while the question is open; it must not open another.
  if (asking_) return;
  if (run_done_.load()) {
    wnd_->EndDialog(platform::ui::kIdCancel);
    return;
  }
  const int running = station_.Running();
  if (running == 0) {
    // Nothing to lose: the run ends at once.
    closing_ = Closing::kCancelling;
    station_.CancelAll();
    Refresh();
    return;
  }
  asking_ = true;
  const std::string text =
      std::to_string(running) + (running == 1 ? " controller is" : " controllers are") +
      " being upgraded now. Wait for them to finish and then close, or cancel them and close "
      "now? A cancelled controller must be upgraded again: unplug it, hold A, plug it in again.";
  const int answer = wnd_->AskTwoWays(text, kCloseQuestionCaption, kAnswerWait, kAnswerCancel);
  asking_ = false;
  // The run may have ended while the question was open. RunEndedOnUi then found closing_ still at
  // kNo and left the window open, so nothing else would close it now.
  if (run_done_.load()) {
    wnd_->EndDialog(platform::ui::kIdCancel);
    return;
  }
  // Any answer other than cancel counts as waiting, which keeps the running upgrades alive.
  if (answer == platform::ui::kIdCancel) {
    closing_ = Closing::kCancelling;
    station_.CancelAll();
  } else {
    closing_ = Closing::kWaiting;
    stopped_taking_ = true;
    station_.StopTaking();
  }
  Refresh();
}

void StationWindow::RunEndedOnUi() {
  // Brings in what ended since the last tick, so the last counters and tiles are complete before
  // the window closes or its picture is taken.
  Refresh();
  if (closing_ != Closing::kNo) {
    wnd_->EndDialog(platform::ui::kIdCancel);
    return;
  }
  // The count reached, or the run over for another reason: the user may want to look.
  wnd_->RequestAttention();
  SetText(kIdStop, "Done");
  if (on_run_ended_) on_run_ended_();
}

// Only queues the record and its cue under the lock; the next Refresh does the counting, the sound
// and the drawing. Any result other than a pass gives the failure cue.
void StationWindow::OnPortEnded(const station::PortView& /*port*/, const station::Record& record) {
  std::lock_guard lock(mutex_);
  ended_.push_back(record);
  cues_.push_back(record.result == device::Result::kPass ? platform::ui::Cue::kSuccess
                                                         : platform::ui::Cue::kFailure);
}

void StationWindow::OnProblem(const std::string& text) {
  // Problems are never removed from this list, so each stays in the notice line until the window
  // closes.
  std::lock_guard lock(mutex_);
  problems_.push_back(text);
}

}  // namespace vantor::ui
