// Terminal output of vantor-flash: status lines, and a progress bar that a 100 ms refresh
// copies from the job state, as the dialog's timer does.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "engine/job.h"
#include "platform/ui/window.h"

namespace vantor::cli {

class Console {
 public:
  // `terminal`: redraw a bar in place with control sequences; otherwise plain lines.
  // `columns` gives the terminal's width (0: unknown, taken as 80); by default the width of
  // the terminal `out` shows in, asked at every redraw, so the bar follows a resize.
  Console(std::FILE* out, bool terminal, std::function<int()> columns = {});
  ~Console();

  // One line of output, the progress bar kept below it.
  void Line(std::string_view text);
  // Starts and stops the 100 ms progress refresh of a job's progress, as `now` tells it.
  // `complete`: the job went through to its end, and the last progress shown is 100 %.
  void StartProgress(std::function<JobView()> now);
  void StopProgress(bool complete = false);

  // A label whose new texts become lines with a caption ("status: Connected").
  class Label final : public platform::ui::Window {
   public:
    Label(Console& console, std::string caption)
        : console_(console), caption_(std::move(caption)) {}
    void SendSetText(std::string_view text) override;

   private:
    Console& console_;
    std::string caption_;
  };

 private:
  void Refresh();
  void DrawLocked(bool final_draw, bool complete = false);

  std::FILE* out_;
  bool terminal_;
  std::function<int()> columns_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool running_ = false;
  bool bar_shown_ = false;
  std::string shown_;             // the percentage text last shown
  std::function<JobView()> now_;  // what the job shows; empty until a progress starts
  std::thread refresher_;
};

}  // namespace vantor::cli
