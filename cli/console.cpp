/*
 * Shares one output stream between status lines and a progress display that a background thread
 * redraws. StartProgress stores the callback that supplies the progress and starts the thread;
 * StopProgress ends the thread, joins it and draws one last time. One mutex covers the stream and
 * the display state, so a line and a redraw never interleave, and DrawLocked must be entered with
 * it held.
 */
#include "cli/console.h"

#include <algorithm>
#include <chrono>

#include "engine/status_texts.h"
#include "platform/process/process.h"

namespace vantor::cli {

Console::Console(std::FILE* out, bool terminal, std::function<int()> columns)
    : out_(out), terminal_(terminal), columns_(std::move(columns)) {
  if (!columns_) columns_ = [out] { return platform::process::ConsoleColumns(out); };
}

Console::~Console() {
  StopProgress();
}

void Console::Line(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (bar_shown_) std::fputs("\r\033[K", out_);
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fputc('\n', out_);
  if (bar_shown_) DrawLocked(false);
  std::fflush(out_);
}

void Console::Label::SendSetText(std::string_view text) {
  console_.Line(caption_ + ": " + std::string(text));
}

void Console::StartProgress(std::function<JobView()> now) {
  std::lock_guard lock(mutex_);
  if (running_) return;
  now_ = std::move(now);
  running_ = true;
  refresher_ = std::thread([this] { Refresh(); });
}

void Console::StopProgress(bool complete) {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    running_ = false;
  }
  // The lock is released before the join because Refresh must take it again to leave its wait;
  // joining with it held would deadlock.
  cv_.notify_all();
  refresher_.join();
  std::lock_guard lock(mutex_);
  DrawLocked(true, complete);
  if (bar_shown_) std::fputc('\n', out_);
  bar_shown_ = false;
  std::fflush(out_);
}

void Console::Refresh() {
  std::unique_lock lock(mutex_);
  while (running_) {
    DrawLocked(false);
    std::fflush(out_);
    cv_.wait_for(lock, std::chrono::milliseconds(100));
  }
}

void Console::DrawLocked(bool final_draw, bool complete) {
  if (!now_) return;
  // The callback runs with mutex_ held, so it must not call Line or the other locking methods.
  const JobView view = now_();
  std::string text = view.progress_text;
  int percent = view.progress;
  if (complete) {
    text = "100%";
    percent = 100;
  }
  if (text.empty()) return;
  if (!terminal_) {
    // Plain lines: one per new percentage text; at the end only the 100 % of a whole job.
    if (text != shown_ && (!final_draw || complete)) {
      std::fprintf(out_, "progress: %s\n", text.c_str());
      shown_ = text;
    }
    return;
  }
  // "[####....] 42%" within the width, short of the last column (a character there makes some
  // terminals wrap); at most 40 wide, and no bar at all where it would be under 10.
  int columns = columns_();
  if (columns <= 0) columns = 80;
  const int room = columns - 1 - 3 - static_cast<int>(text.size());
  const int width = std::min(40, room);
  std::string line;
  if (width >= 10) {
    // With 80 columns and "42%", room is 80 - 1 - 3 - 3 = 73, width is 40 and filled is 42 * 40 /
    // 100 = 16. The clamp keeps both append counts from going negative when percent lies outside 0
    // to 100.
    const int filled = std::max(0, std::min(width, percent * width / 100));
    line.reserve(static_cast<std::size_t>(width) + 3);
    line += '[';
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(width - filled), '.');
    line += "] ";
  }
  std::fprintf(out_, "\r\033[K%s%s", line.c_str(), text.c_str());
  bar_shown_ = true;
  shown_ = text;
}

}  // namespace vantor::cli
