// The dialog's upgrade worker: one job per thread, and never two jobs at once.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "device/job_runner.h"
#include "ui/job_dialog.h"

namespace vantor::ui {

// The worker threads of a dialog. Each new worker first waits until the one started before it
// has ended, so jobs never overlap, and the thread that starts a worker never waits (the
// user-interface thread must stay free to serve the messages a running worker sends).
class WorkerChain {
 public:
  WorkerChain() = default;
  ~WorkerChain() { Join(); }
  WorkerChain(const WorkerChain&) = delete;
  WorkerChain& operator=(const WorkerChain&) = delete;

  // Starts a thread that waits for the previous worker and then runs `job`.
  void Start(std::function<void()> job);
  // Waits until every worker started so far has ended.
  void Join();

  // Counts removals of the upgrade interface. A worker that had to wait for the one before it
  // checks this before it begins: if its attachment has gone meanwhile, it does nothing.
  void NoteRemoval() { removals_.fetch_add(1); }
  unsigned Removals() const { return removals_.load(); }

  // The latch of one job per attachment: set when a matching arrival starts a worker, cleared
  // only by the next removal of the upgrade interface (not by the end of a job). Read and
  // written on the dialog's user-interface thread.
  std::atomic<bool> bJobActive{false};

  // Workers inside their job now, the most ever seen at once, how many were started and how
  // many have ended.
  int Running() const { return running_.load(); }
  int Started() const { return started_.load(); }
  int MostAtOnce() const { return most_.load(); }
  int Finished() const { return finished_.load(); }

 private:
  std::mutex mutex_;
  std::thread last_;
  std::atomic<unsigned> removals_{0};
  std::atomic<int> started_{0};
  std::atomic<int> running_{0};
  std::atomic<int> most_{0};
  std::atomic<int> finished_{0};
};

// The thread procedure of a job: reads the read-only box, shows the percentage, runs the job and
// shows its end (RunDialogJob). `removals` is the count of removals when the job's attachment
// arrived: once the attachment has gone, the percentage is not shown and the success texts are not
// put over the restored start screen. Always returns 0.
unsigned UpgradeThreadProc(JobDialog* dialog, unsigned removals);

// One job on the calling thread (the dialog's session), and the dialog's view of its outcome: the
// message box when no controller could be opened (not when the job was cancelled: nobody is
// there to read it), the version of a read-only job, and after a PASS the success texts unless
// the attachment whose removal count was `removals` has gone meanwhile.
device::JobOutcome RunDialogJob(JobDialog& dialog, unsigned removals);

}  // namespace vantor::ui
