/*
 * Turns the station's port views and events into text: rows redrawn in place on a terminal, or one
 * line per event elsewhere. The free functions are pure formatting, from a single row up to a list
 * folded to fit the screen, while TerminalStation does the writing. Its mutex_ guards the output
 * and drawn_, the number of lines to move up before the next redraw. Methods whose names end in
 * Locked expect that mutex to be held already.
 */
#include "cli/station_view.h"

#include <algorithm>

#include "cli/files.h"
#include "platform/text/utf8.h"

namespace vantor::cli {
namespace {

bool Passed(const station::PortView& v) {
  return v.end && v.end->result == device::Result::kPass;
}

// "12 passed: sim-1, sim-2, ..." in at most `width` columns.
std::string FoldedLine(const std::string& head, const std::vector<std::string>& ports, int width) {
  std::string line = head;
  for (std::size_t i = 0; i < ports.size(); ++i) line += (i == 0 ? ": " : ", ") + ports[i];
  // With width 20, a line of 30 bytes keeps its first 17 and gets "...". A width of 3 or less
  // leaves the line whole.
  if (width > 3 && static_cast<int>(line.size()) > width)
    line = line.substr(0, static_cast<std::size_t>(width) - 3) + "...";
  return line;
}

}  // namespace

Row RowOf(const station::PortView& v) {
  return Row{Printable(v.port), v.arrived_as, v.status, v.percent, v.show_bar, v.version};
}

std::string RenderRow(const Row& row, std::size_t port_width, int width) {
  // Columns are counted on the screen, not in bytes, and a text is cut between two characters.
  auto column = [](std::string_view text, std::size_t w) {
    std::string out(platform::text::CutToWidth(text, w));
    out.append(w - platform::text::DisplayWidth(out), ' ');
    return out;
  };
  std::string port = row.port;
  // At a port_width of 10, a longer name keeps 7 columns and gets "...". If a double-width
  // character did not fit at the cut, the padding below fills the gap.
  if (platform::text::DisplayWidth(port) > port_width && port_width > 3)
    port = std::string(platform::text::CutToWidth(port, port_width - 3)) + "...";
  port = column(port, port_width);
  const std::string version = column(row.version, 9);
  // port, identity, status, "[" bar "]", percentage, version, two spaces between columns.
  const int fixed = static_cast<int>(port_width) + 2 + 11 + 2 + 11 + 2 + 2 + 1 + 4 + 2 + 9;
  const int bar_w = std::clamp(width - fixed, 10, 40);
  std::string bar(static_cast<std::size_t>(bar_w), ' ');
  // As wide as "100%", so the version column does not move when the bar appears.
  std::string percent = "    ";
  if (row.show_bar) {
    // Keeps the fill inside the bar and the text inside its buffer. At 50 percent, a bar of 29
    // gets 29 * 50 / 100 = 14 marks.
    const int p = std::clamp(row.percent, 0, 100);
    std::fill(bar.begin(), bar.begin() + bar_w * p / 100, '#');
    char text[8];
    std::snprintf(text, sizeof text, "%3d%%", p);
    percent = text;
  }
  std::string line = port + "  " + column(row.identity, 11) + "  " + column(row.status, 11) +
                     "  [" + bar + "] " + percent + "  " + version;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (width > 0) line = platform::text::CutToWidth(line, static_cast<std::size_t>(width));
  return line;
}

// Gives every port its own row if they fit, and otherwise folds the passed ones into one line and,
// if needed, the overflow into another. With height 10 there are 9 lines: 2 passed and 10 others
// give 7 rows, "+ 3 more" and "2 passed".
std::vector<std::string> RenderRows(const std::vector<station::PortView>& ports, int width,
                                    int height) {
  std::size_t port_width = 4;
  for (const station::PortView& v : ports)
    port_width = std::max(
        port_width, std::min<std::size_t>(platform::text::DisplayWidth(Printable(v.port)), 40));
  std::vector<std::string> lines;
  // One line stays free for the cursor below the rows.
  const std::size_t room = height > 1 ? static_cast<std::size_t>(height - 1) : ports.size();
  if (ports.size() <= room) {
    for (const station::PortView& v : ports)
      lines.push_back(RenderRow(RowOf(v), port_width, width));
    return lines;
  }
  std::vector<const station::PortView*> shown;
  std::vector<std::string> passed;
  for (const station::PortView& v : ports) {
    if (Passed(v))
      passed.push_back(Printable(v.port));
    else
      shown.push_back(&v);
  }
  // Failed ones before those at work: a failure needs a hand, and must not scroll away.
  std::stable_partition(shown.begin(), shown.end(),
                        [](const station::PortView* v) { return v->end.has_value(); });
  const std::size_t folded_lines = passed.empty() ? 0 : 1;
  std::size_t fit = room > folded_lines ? room - folded_lines : 0;
  std::vector<std::string> more;
  if (shown.size() > fit) {
    fit = fit > 0 ? fit - 1 : 0;  // one line tells what is left out
    for (std::size_t i = fit; i < shown.size(); ++i) more.push_back(Printable(shown[i]->port));
    shown.resize(fit);
  }
  for (const station::PortView* v : shown) lines.push_back(RenderRow(RowOf(*v), port_width, width));
  if (!more.empty())
    lines.push_back(FoldedLine("+ " + std::to_string(more.size()) + " more", more, width));
  if (!passed.empty())
    lines.push_back(FoldedLine(std::to_string(passed.size()) + " passed", passed, width));
  return lines;
}

std::string SummaryText(const station::RunEnd& end) {
  std::string text =
      std::to_string(end.passed) + " passed, " + std::to_string(end.failed) + " failed";
  for (std::size_t i = 0; i < end.failed_ports.size(); ++i)
    text += (i == 0 ? ": " : ", ") + Printable(end.failed_ports[i]);
  return text;
}

// A width below 20, zero included, becomes 80, while rows is kept as given because RenderRows
// copes with zero. The station is held by reference and must outlive this object.
TerminalStation::TerminalStation(const station::Station& station, std::FILE* out, bool terminal,
                                 int columns, int rows)
    : station_(station),
      out_(out),
      terminal_(terminal),
      width_(columns >= 20 ? columns : 80),
      height_(rows) {}

void TerminalStation::Say(const std::string& port, const std::string& what,
                          const std::string& version, std::optional<double> seconds) {
  if (terminal_) return;  // the rows show it
  const std::string line = EventLine(Printable(port), what, version, seconds);
  std::lock_guard lock(mutex_);
  std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
}

// Starting a job writes nothing, and neither does losing a controller while it runs, since that
// job's end is reported through OnPortEnded.
void TerminalStation::OnPortChanged(const station::PortView& v, station::PortEvent event) {
  using station::PortEvent;
  switch (event) {
    case PortEvent::kArrived:
      Say(v.port, "Connected, " + v.arrived_as);
      break;
    case PortEvent::kReturned:
      Say(v.port, "back in its upgrade mode");
      break;
    case PortEvent::kSwitching:
      Say(v.port, "restarting into its upgrade mode");
      break;
    case PortEvent::kGone:
      Say(v.port, "Disconnected");
      break;
    case PortEvent::kGoneBeforeTurn:
      Say(v.port, "Disconnected before its turn");
      break;
    case PortEvent::kStarted:
    case PortEvent::kGoneWhileRunning:
      break;
  }
}

void TerminalStation::OnPortEnded(const station::PortView& v, const station::Record& record) {
  std::string what(device::ResultText(record.result));
  if (!record.error.text.empty()) what += ": " + Printable(record.error.text);
  // A failure is written once in either mode: Message handles the terminal, where Say returns at
  // once, and Say handles the rest. A pass on a terminal shows in its row alone.
  if (terminal_ && record.result != device::Result::kPass) Message(Printable(v.port) + ": " + what);
  Say(v.port, what, v.version, record.seconds);
}

void TerminalStation::OnProblem(const std::string& text) {
  Message("vantor-flash: " + Printable(text));
}

void TerminalStation::OnTick() {
  std::lock_guard lock(mutex_);
  DrawLocked();
}

void TerminalStation::Message(const std::string& text) {
  std::lock_guard lock(mutex_);
  MessageLocked(text);
}

// Calls DrawLocked and not OnTick, which would lock mutex_ a second time.
void TerminalStation::MessageLocked(const std::string& text) {
  if (terminal_ && drawn_ > 0) {
    // Above the rows: take them away, write the line, draw them again below it.
    std::fprintf(out_, "\033[%zuA\r\033[J", drawn_);
    // The rows are gone from the screen, so the redraw must not move up over the message.
    drawn_ = 0;
  }
  std::fprintf(out_, "%s\n", text.c_str());
  DrawLocked();
  std::fflush(out_);
}

void TerminalStation::DrawLocked() {
  if (!terminal_) return;
  // One column stays free so that no line wraps; a wrapped line would make drawn_ too small for
  // the next move up.
  const std::vector<std::string> lines = RenderRows(station_.Snapshot(), width_ - 1, height_);
  std::string text;
  if (drawn_ > 0) text += "\033[" + std::to_string(drawn_) + "A";
  for (const std::string& line : lines) text += "\r\033[K" + line + "\n";
  // Rows that a fold took away since the last drawing.
  if (drawn_ > lines.size()) text += "\033[J";
  drawn_ = lines.size();
  std::fputs(text.c_str(), out_);
  std::fflush(out_);
}

// Draws the rows a last time so they show the final state, with the summary under them. Nothing is
// summed up if no controller came.
void TerminalStation::Summary(const station::RunEnd& end) {
  std::lock_guard lock(mutex_);
  DrawLocked();
  if (end.arrived > 0 || end.passed + end.failed > 0)
    std::fprintf(out_, "%s\n", SummaryText(end).c_str());
  std::fflush(out_);
}

}  // namespace vantor::cli
