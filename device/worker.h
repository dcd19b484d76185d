// The upgrade worker: one job per thread, and never two jobs at once.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "device/job_dialog.h"
#include "device/job_end.h"

namespace vantor::device {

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
// shows the success texts after a PASS. Always returns 0. `removals` is the count of removals
// when the job's attachment arrived: once the attachment has gone, the percentage is not shown
// and the success texts are not put over the restored start screen.
unsigned UpgradeThreadProc(JobDialog* dialog, unsigned removals);
unsigned UpgradeThreadProc(JobDialog* dialog);

// One job on the calling thread: open, download, and the end of the job (EndJob): PASS or FAIL
// (or the version of a read-only job), close, and after a PASS the success texts unless the
// attachment whose removal count was `removals` has gone meanwhile. True when the job ended
// with PASS.
bool RunJob(JobDialog& dialog, unsigned removals);
bool RunJob(JobDialog& dialog);

}  // namespace vantor::device
