// What vantor-flash --station shows of the station: on a terminal one row per port, redrawn in
// place; piped (or on a dumb terminal) one plain line per event; a summary at the end.
#pragma once

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "station/station.h"

namespace vantor::cli {

// What the terminal shows of one port.
struct Row {
  std::string port;
  std::string identity;  // "upgrade" or "mode switch", as the controller arrived
  std::string status;    // the status word, or the result
  int percent = 0;
  bool show_bar = false;  // once the transfer began
  std::string version;    // as read from the device; empty until read
};

Row RowOf(const station::PortView& view);

// One row in at most `width` columns: the port in `port_width` columns (cut with "..."), the
// identity, the status, a bar of 10 to 40 columns with the percentage, the version.
std::string RenderRow(const Row& row, std::size_t port_width, int width);

// The lines of the rows on a terminal of `height` lines (0: unknown, all rows). When every row
// fits, all of them in order; otherwise the ports still at work and those that failed come
// first, and the ports that passed fold into one line ("12 passed: sim-1, sim-2, ..."), so
// nothing scrolls away; what does not fit even then folds into a last line ("+ 3 more: ...").
std::vector<std::string> RenderRows(const std::vector<station::PortView>& ports, int width,
                                    int height);

using station::EventLine;

// "3 passed, 1 failed: usb-1-1.4" or "3 passed, 0 failed".
std::string SummaryText(const station::RunEnd& end);

// The rows or the lines of a station on `out`.
class TerminalStation final : public station::Observer {
 public:
  // `terminal`: rows redrawn in place; otherwise a line per event. `columns` and `rows`: the
  // terminal's size (0: unknown).
  TerminalStation(const station::Station& station, std::FILE* out, bool terminal, int columns,
                  int rows);

  void OnPortChanged(const station::PortView& port, station::PortEvent event) override;
  void OnPortEnded(const station::PortView& port, const station::Record& record) override;
  void OnProblem(const std::string& text) override;
  void OnTick() override;

  // A line above the rows, from any thread.
  void Message(const std::string& text);
  // The summary line, after the run.
  void Summary(const station::RunEnd& end);

 private:
  void Say(const std::string& port, const std::string& what, const std::string& version = {},
           std::optional<double> seconds = std::nullopt);
  void MessageLocked(const std::string& text);
  void DrawLocked();

  const station::Station& station_;
  std::FILE* const out_;
  const bool terminal_;
  const int width_;
  const int height_;
  std::mutex mutex_;       // one writer at a time: the station's thread, and Ctrl-C's
  std::size_t drawn_ = 0;  // rows on the terminal now; guarded by mutex_
};

}  // namespace vantor::cli
