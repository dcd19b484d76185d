// One upgrade job's state: what the job has opened, what it shows and the buffers it works in.
// A job object lives as long as whoever runs jobs on it (the dialog keeps one for all the jobs of
// its attachments, so that an arrival can tell what the job before it did); jobs on different
// controllers each have their own and share nothing.
//
// What the job shows reaches whoever shows it in two ways, both race free: View() hands out a
// copy of all of it, from any thread at any time, for readers that poll (the dialog's timer, the
// terminal's bar, the station's tiles); and an observer, when one is set, is told of every new
// status word and version text on the job's thread before the job goes on, as the dialog's
// labels must be (a poll could miss a word that stood for less than its period).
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
  // The status word's text changed; its code was set before.
  virtual void OnStatusText(std::string_view text) = 0;
  // The device version's text changed.
  virtual void OnVersionText(std::string_view text) = 0;
};

// A copy of what a job shows.
struct JobView {
  std::int32_t status = STATUS_NONE;  // the status word's code: its colour
  std::string status_text;            // the status word
  std::int32_t progress = 0;          // the transfer's progress in percent
  std::string progress_text;          // the percentage's text
  std::string version_text;           // the device version, as shown last
};

class Job {
 public:
  // A job whose pauses use the clock current on the creating thread.
  Job();
  explicit Job(platform::Clock& clock);
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  // What the job shows now; from any thread.
  JobView View() const;

  // The controller's interface opened last (none until the first open); it decides the format
  // of every report the job writes and reads.
  Interface ActiveInterface() const { return interface_.load(); }
  void SetActiveInterface(Interface opened) { interface_.store(opened); }
  // Whether the job talks to the mode-switch interface, which only takes Begin Download.
  bool OnSwitchInterface() const { return ActiveInterface() == Interface::kSwitch; }
  // Whether the last job on the mode-switch interface wrote its Begin Download report.
  bool SwitchSent() const { return switch_sent_.load(); }
  void SetSwitchSent(bool sent) { switch_sent_.store(sent); }

  // A status change: the code first, then the text, so the word is shown in the new colour.
  void SetStatus(std::int32_t status, std::string_view text);
  // The status word's text alone (the code stays).
  void SetStatusText(std::string_view text);
  void SetVersionText(std::string_view text);
  void SetProgress(std::int32_t percent);
  void SetProgressText(std::string_view text);

  // Who is told of the job's texts from now on (null: nobody). The observer must outlive its
  // use: clear it, and let the running job end, before it goes away.
  void SetObserver(JobObserver* observer) { observer_.store(observer); }

  // The clock of the job's pauses (and of the dialog's pause after a removal).
  platform::Clock& JobClock() const { return *clock_; }
  // Where the job's diagnostics go; empty (the default): the process-wide sink. Set it before a
  // job runs.
  void SetDebugSink(platform::DebugSink sink) { debug_sink_ = std::move(sink); }

  // The buffer every input report is read into, for the exchange's own tests; only the thread
  // running the job touches it.
  Report& ReportBuffer() { return report_buf_; }

  // Makes the job's clock and debug sink those of the calling thread while it lives, so that
  // everything done on that thread for the job (device I/O, recordings, simulated devices) keeps
  // the job's time and writes into the job's diagnostics.
  class ThreadScope {
   public:
    explicit ThreadScope(const Job& job) : clock_(job.JobClock()), sink_(&job.debug_sink_) {}

   private:
    platform::ScopedClock clock_;
    platform::ScopedDebugSink sink_;
  };

 private:
  // The device object works in the buffers below on the job's own thread.
  friend class CDownloader;

  platform::Clock* clock_;
  platform::DebugSink debug_sink_;
  std::atomic<JobObserver*> observer_{nullptr};

  std::atomic<Interface> interface_{Interface::kNone};
  std::atomic<bool> switch_sent_{false};
  std::atomic<std::int32_t> status_{STATUS_NONE};
  std::atomic<std::int32_t> progress_{0};
  SharedText status_text_;
  SharedText progress_text_;
  SharedText version_text_;

  // The buffer every input report is read into and most output reports are composed in, and
  // the Begin Download report (byte 0 is set at the start of every job). Only the thread running
  // the job touches them.
  Report report_buf_{};
  Report begin_download_report_ = INITIAL_BEGIN_DOWNLOAD_REPORT;
};

}  // namespace vantor
