// Terminal output of vantor-flash: status lines, and a progress bar that a 100 ms refresh
// copies from the job state, as the dialog's timer does.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "engine/job.h"
#include "platform/ui/window.h"

namespace vantor::cli {

class Console {
 public:
  Console(std::FILE* out, bool terminal);
  ~Console();

  // One line of output, the progress bar kept below it.
  void Line(std::string_view text);
  // Starts and stops the 100 ms progress refresh of the job's progress.
  void StartProgress(const Job& job);
  void StopProgress();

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
  void DrawLocked(bool final_draw);

  std::FILE* out_;
  bool terminal_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool running_ = false;
  bool bar_shown_ = false;
  std::string shown_;         // the percentage text last shown
  const Job* job_ = nullptr;  // the job whose progress is shown
  std::thread refresher_;
};

}  // namespace vantor::cli
