#include "cli/console.h"

#include <algorithm>
#include <chrono>

#include "engine/job_state.h"

namespace vantor::cli {

Console::Console(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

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

void Console::StartProgress(const Job& job) {
  std::lock_guard lock(mutex_);
  if (running_) return;
  job_ = &job;
  running_ = true;
  refresher_ = std::thread([this] { Refresh(); });
}

void Console::StopProgress() {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    running_ = false;
  }
  cv_.notify_all();
  refresher_.join();
  std::lock_guard lock(mutex_);
  DrawLocked(true);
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

void Console::DrawLocked(bool final_draw) {
  if (!job_) return;
  const std::string text = job_->strProgress.Get();
  if (text.empty()) return;
  if (!terminal_) {
    // Plain lines: one per new percentage text.
    if (text != shown_ && !final_draw) {
      std::fprintf(out_, "progress: %s\n", text.c_str());
      shown_ = text;
    }
    return;
  }
  constexpr int kWidth = 40;
  const int percent = job_->nProgress.load();
  const int filled = std::max(0, std::min(kWidth, percent * kWidth / 100));
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kWidth - filled), '.');
  std::fprintf(out_, "\r\033[K[%s] %s", bar.c_str(), text.c_str());
  bar_shown_ = true;
  shown_ = text;
}

}  // namespace vantor::cli
