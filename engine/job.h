// One upgrade job's state: what the job has opened, what it shows and the buffers it works in.
// A job object lives as long as whoever runs jobs on it (the dialog keeps one for all the jobs of
// its attachments, so that an arrival can tell what the job before it did); jobs on different
// controllers each have their own and share nothing.
//
// What the job shows reaches whoever shows it in two ways, both race free: the numbers and
// texts below can be read from any thread at any time (atomics, or texts exchanged under a
// lock), and an observer, when one is set, is told of every change of the status word and the
// version text on the job's thread, before the job goes on.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/reports.h"
#include "engine/status_texts.h"
#include "platform/time/clock.h"
#include "platform/time/debug_output.h"

namespace vantor {

// A text that one thread replaces while another reads it.
class SharedText {
 public:
  void Set(std::string_view text) {
    std::lock_guard lock(mutex_);
    text_.assign(text);
  }
  std::string Get() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// Told of what a job shows, on the job's thread; each call returns once it has been shown.
class JobObserver {
 public:
  virtual ~JobObserver() = default;
  // The status word's text changed; its code (Job::nStatus) was set before.
  virtual void OnStatusText(std::string_view text) = 0;
  // The device version's text changed.
  virtual void OnVersionText(std::string_view text) = 0;
};

class Job {
 public:
  // A job whose pauses use the clock current on the creating thread.
  Job();
  explicit Job(platform::Clock& clock);
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  // The controller's interface opened last (none until the first open); it decides the format
  // of every report the job writes and reads.
  std::atomic<Interface> activeInterface{Interface::kNone};
  // Whether the job talks to the mode-switch interface, which only takes Begin Download.
  bool OnSwitchInterface() const { return activeInterface.load() == Interface::kSwitch; }
  // Status code of the status word.
  std::atomic<std::int32_t> nStatus{STATUS_NONE};
  // Progress of the current transfer in percent.
  std::atomic<std::int32_t> nProgress{0};
  // Text of the percentage.
  SharedText strProgress;
  // Whether the last job on the mode-switch interface wrote its Begin Download report.
  std::atomic<bool> bSwitchSent{false};
  // The status word's text and the device version's text, as last shown.
  SharedText strStatus;
  SharedText strVersion;

  // The buffer every input report is read into and most output reports are composed in, and
  // the Begin Download report (byte 0 is set at the start of every job). Only the thread running
  // the job touches them.
  Report ReportBuf{};
  Report BeginDownloadReport = INITIAL_BEGIN_DOWNLOAD_REPORT;

  // A status change: the code first, then the text, so the word is shown in the new colour.
  void SetStatus(std::int32_t status, std::string_view text);
  // The status word's text alone (the code stays).
  void SetStatusText(std::string_view text);
  void SetVersionText(std::string_view text);
  void SetProgress(std::int32_t percent);
  void SetProgressText(std::string_view text);

  // Counts the changes of what the job shows; a reader that polls compares it with the count
  // it saw last.
  std::uint64_t Changes() const { return changes_.load(std::memory_order_acquire); }

  // Who is told of the job's texts from now on (null: nobody). The observer must outlive its
  // use: clear it, and let the running job end, before it goes away.
  void SetObserver(JobObserver* observer) { observer_.store(observer); }

  // The clock of the job's pauses (and of the dialog's pause after a removal).
  platform::Clock& JobClock() const { return *clock_; }
  // Where the job's diagnostics go; empty (the default): the process-wide sink. Set it before a
  // job runs.
  void SetDebugSink(platform::DebugSink sink) { debugSink_ = std::move(sink); }

  // Makes the job's clock and debug sink those of the calling thread while it lives, so that
  // everything done on that thread for the job (device I/O, recordings, simulated devices) keeps
  // the job's time and writes into the job's diagnostics.
  class ThreadScope {
   public:
    explicit ThreadScope(const Job& job) : clock_(job.JobClock()), sink_(&job.debugSink_) {}

   private:
    platform::ScopedClock clock_;
    platform::ScopedDebugSink sink_;
  };

 private:
  void Changed() { changes_.fetch_add(1, std::memory_order_acq_rel); }

  platform::Clock* clock_;
  platform::DebugSink debugSink_;
  std::atomic<JobObserver*> observer_{nullptr};
  std::atomic<std::uint64_t> changes_{0};
};

}  // namespace vantor
