// The station window: one tile per port (a slot on the bench), the counters strip, "Stop taking
// new", and closing that asks whether to wait for the running jobs or cancel them. It is a view
// of the station like the terminal's rows: the station runs on a thread of its own and the
// window reads its snapshot on a timer, on the window layer, so the same code serves GTK,
// Win32 and the in-memory window system of the tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/hid/hid.h"
#include "platform/ui/dialog.h"
#include "station/station.h"
#include "ui/station/tile_model.h"

namespace vantor::ui {

struct StationWindowOptions {
  station::Settings settings;  // jobs, count, timeout, log, who writes the records
  std::map<std::string, std::string> labels;
  std::vector<std::string> label_problems;  // shown in the strip
  int slots = 8;                            // tiles the window has room for
  std::string caption = "Vantor Station";
  // Runs once the station hears arrivals (simulated controllers plug in there).
  std::function<void()> started;
  int refresh_ms = 200;  // the tiles' refresh period (5 Hz)
};

// Where the tiles go for a client area `client_cx` dialog units wide: as many columns as fit it
// (at least one, at most the slots; the right margin may be taken), rows as many as the slots
// need. A width of 0 is the width the window opens with, whose columns suit the number of slots
// (eight at most, so that 32 tiles fit a 1920 x 1080 screen at 100 %). All in dialog units.
struct TileGrid {
  int columns = 1;
  int rows = 1;
  int cx = 0, cy = 0;                     // the client area the grid and the strip need
  std::vector<platform::ui::Rect> tiles;  // each slot's rectangle, in slot order
};
TileGrid TileGridFor(int slots, int client_cx);

class StationWindow final : public platform::ui::DialogHandler, public station::Observer {
 public:
  // Control ids of the strip; tile i's parts are kTileBase + kTileStride * i + part.
  static constexpr int kIdCounters = 1001;
  static constexpr int kIdLog = 1002;
  static constexpr int kIdStop = 1003;
  static constexpr int kIdSounds = 1004;
  static constexpr int kIdNotice = 1005;
  static constexpr int kIdOpenLogFolder = 1006;
  static constexpr int kTileBase = 2000;
  static constexpr int kTileStride = 10;
  enum Part { kLabel, kStatus, kLine, kVersions, kBar, kPercent, kText, kParts };
  static constexpr int kRefreshTimer = 1;

  StationWindow(platform::ui::Backend& ui, platform::hid::Backend& hid,
                StationWindowOptions options, station::JobFactory jobs = {});
  ~StationWindow() override;
  StationWindow(const StationWindow&) = delete;
  StationWindow& operator=(const StationWindow&) = delete;

  // Checks the log can be written; false with the reason.
  bool Prepare(std::string* error) { return station_.Prepare(error); }
  // Opens the window, starts the station and serves the window until it closes. When it ends
  // while jobs still run (the window system closed it), they are cancelled and waited for.
  // -1 when the window could not be made.
  int DoModal();

  // What the run came to; once DoModal returned.
  station::RunEnd End() const;
  platform::ui::Dialog* Window() { return wnd_.get(); }
  const station::Station& Station() const { return station_; }
  bool RunEnded() const { return run_done_.load(); }
  // Called on the user-interface thread once the run ended and the tiles show its end.
  void OnRunEnded(std::function<void()> fn) { on_run_ended_ = std::move(fn); }
  // User-interface thread: the tiles and counters as last shown, and how often they were.
  const std::vector<tiles::Tile>& Tiles() const { return shown_; }
  std::string CountersText() const { return counters_text_; }
  int Refreshes() const { return refreshes_.load(); }
  // The dialog template built for the slots.
  const platform::ui::DialogTemplate& Template() const { return template_; }
  static int TileId(int tile, Part part) { return kTileBase + kTileStride * tile + part; }

  // Handlers.
  bool OnInitDialog() override;
  void OnTimer(int id) override;
  void OnCtlColor(platform::ui::ControlColours& colours, int control_id,
                  platform::ui::ControlKind kind) override;
  bool OnCommand(int id) override;
  // The tiles flow into as many columns as the new width holds.
  void OnSize(int cx, int cy) override;

  // The station's observer (its thread).
  void OnPortEnded(const station::PortView& port, const station::Record& record) override;
  void OnProblem(const std::string& text) override;

 private:
  void BuildTemplate();
  // The strip and the tiles' parts laid out for a client area `client_cx` wide (0: the start).
  std::vector<platform::ui::ControlTemplate> LayOut(int client_cx) const;
  void Refresh();
  void SetText(int id, const std::string& text);
  void AskToClose();
  void ShowLogFolder();
  void RunEndedOnUi();

  platform::ui::Backend& ui_;
  platform::hid::Backend& hid_;
  StationWindowOptions options_;
  station::Station station_;
  tiles::TileModel model_;

  // The template and the texts its string views point into.
  std::vector<std::string> texts_;
  std::vector<platform::ui::ControlTemplate> controls_;
  platform::ui::DialogTemplate template_{};
  platform::ui::FontDesc label_font_, status_font_, small_font_;

  std::unique_ptr<platform::ui::Dialog> wnd_;
  std::thread run_;
  std::atomic<bool> run_done_{false};
  std::function<void()> on_run_ended_;

  // From the station's thread to the window's.
  mutable std::mutex mutex_;
  station::RunEnd end_;
  std::vector<station::Record> ended_;
  std::vector<platform::ui::Cue> cues_;
  std::vector<std::string> problems_;

  // User-interface thread only.
  std::map<int, std::string> last_text_;
  std::map<int, int> last_pos_;
  int laid_out_cx_ = 0;  // the client width the controls are laid out for
  std::vector<tiles::TileState> states_;
  std::vector<tiles::Tile> shown_;
  std::string counters_text_;
  std::int64_t opened_ms_ = 0;
  enum class Closing { kNo, kWaiting, kCancelling } closing_ = Closing::kNo;
  bool stopped_taking_ = false;
  std::string folder_problem_;  // why the log's folder could not be shown
  bool asking_ = false;
  std::atomic<int> refreshes_{0};
};

// The window's texts, for tests and the programs.
inline constexpr std::string_view kCloseQuestionCaption = "Controllers are being upgraded";
inline constexpr std::string_view kAnswerWait = "Wait for them";
inline constexpr std::string_view kAnswerCancel = "Cancel them";

}  // namespace vantor::ui
