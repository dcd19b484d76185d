// The one job runner of every front end (the dialog's worker, the terminal tool, the station):
// a session that opens the controller, upgrades it (or reads its version, or sends it into its
// upgrade mode), ends the job, and says how it went in one outcome value. What a front end shows is
// a view of that outcome; none learns a reason from the debug output.
//
// Cancelling: a job whose downloader was cancelled (the tool closing, Ctrl-C, the station
// cancelling its jobs) ends as Result::kCancelled with the reason word "cancelled", whatever
// step it was in. It has no verdict: its status word stays as it was (no PASS, no FAIL), the
// device is closed, and no front end asks the user anything about it. Where a verdict must be
// written down (the station's log), a cancelled controller is a FAIL whose reason is
// "cancelled": its flash may be cut in half.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/downloader.h"
#include "engine/error.h"
#include "engine/job.h"
#include "platform/hid/hid.h"
#include "platform/hid/record.h"
#include "platform/time/clock.h"
#include "platform/time/debug_output.h"

namespace vantor::device {

inline constexpr std::string_view TEXT_CANT_OPEN = "Can't open device";
inline constexpr std::string_view TEXT_CHECK_DEVICE = "Please check device";
inline constexpr std::string_view TEXT_READ_FAIL = "Read Fail";
inline constexpr std::string_view TEXT_SUCCESS_INFO =
    "Firmware update is successful,you can unplug the controller and close this application.";
inline constexpr std::string_view TEXT_SUCCESSFUL = "Successful";

enum class Result : std::uint8_t {
  kPass,         // the whole upgrade went through
  kFail,         // the upgrade (or the switch) failed
  kReadFail,     // read-only job: the version could not be read
  kCantOpen,     // no interface of the controller could be opened
  kSwitched,     // mode-switch interface: Begin Download was written; the upgrade is to come
  kVersionRead,  // read-only job: the version was read
  kCancelled,    // cancelled before it ended by itself
};

// The word a log or a row shows: "PASS", "FAIL", "Read Fail", "can't open", "switched",
// "version read"; a cancelled job is a "FAIL".
std::string_view ResultText(Result result);

struct JobOutcome {
  Result result = Result::kFail;
  Error error;       // why it did not succeed; Reason::kNone when it did (or switched)
  std::string path;  // the interface the job opened; empty when none
  std::optional<std::string> version_before;  // as FormatVersion shows it
  std::optional<std::string> version_after;
  JobPhases phases;
  // Set when the job's recording could not be written completely: why.
  std::string recording_lost;

  bool Passed() const { return result == Result::kPass; }
  // Whether the job succeeded: PASS, the version read, or the switch sent.
  bool Succeeded() const {
    return result == Result::kPass || result == Result::kVersionRead || result == Result::kSwitched;
  }
};

// What a job session is made of: the bus, the wrappers of it that the front end asks for, the
// job's clock and diagnostics, and the image it sends.
struct JobSetup {
  platform::hid::Backend* bus = nullptr;  // the whole bus; outlives the session
  // Only the interfaces at this port (a station's slot); empty: every port.
  std::string port;
  // With `port`: an interface that told no place of its own and is the port's controller back
  // from its mode switch; it counts as at the port.
  std::string adopted_path;
  // Only the interface at this path; after a job has sent the controller into its upgrade mode,
  // whatever comes back at the same port. Empty: every interface.
  std::string path;
  // Every report written and read goes to a recording in this file; empty: none. A file of the
  // user's there is written over; a link, another user's file or a pipe there is refused.
  std::string recording;
  // With `recording`: the recording is a new file, never one that is there already (nor what a
  // link there points to); where the name is taken, the first free of NAME-2.jsonl,
  // NAME-3.jsonl, ... (two jobs that start in the same millisecond at one port each get theirs).
  bool new_recording = false;
  // Told each step of the search and of the job, one line at a time; empty: none.
  std::function<void(const std::string&)> trace;
  // A read that gets nothing for this long fails the job as silent; zero: no limit.
  std::chrono::milliseconds read_limit{0};
  // The bus answers from this recording: a job that parts from it says where.
  const platform::hid::ReplayBackend* replay = nullptr;
  // The clock of the job's pauses; null: the one current on the thread that makes the session.
  platform::Clock* clock = nullptr;
  // Where the job's diagnostics go; empty: the process-wide debug output.
  platform::DebugSink debug;
  ImageView image = g_FirmwareImage.bytes;
};

// One controller's jobs: the job state, its device object and the stack of backends it talks
// through, built from a JobSetup. Every front end holds one (the dialog one for all its
// attachments, the terminal tool one for its run, the station one per job) and shows what Now()
// and the observer tell; none reaches into the job. Run is called on one thread at a time; Now,
// Cancel and Cancelled from any thread.
class JobSession {
 public:
  explicit JobSession(JobSetup setup);
  ~JobSession();
  JobSession(const JobSession&) = delete;
  JobSession& operator=(const JobSession&) = delete;

  // Why the session runs without what was asked of it (the recording file cannot be created);
  // empty when nothing is missing.
  const std::string& SetupProblem() const { return setup_problem_; }
  // The file the recording goes to; empty when none.
  const std::string& RecordingFile() const { return recording_file_; }

  // Runs one job on the calling thread, on the job's clock and into its diagnostics, and says
  // how it went, with what the wrappers know of a failure (a silent controller, where a replay
  // parted from its recording) and whether the recording was lost. A read-only job keeps its
  // interface open until the next job (or Close); every other job closes it. On the mode-switch
  // interface the job notes whether Begin Download was written and leaves the status word as the
  // job set it; on the upgrade interface the status word becomes PASS or FAIL (unless the job
  // was cancelled).
  JobOutcome Run(bool read_only = false);

  // From any thread: the running job's blocked I/O and pauses end at once and the job ends
  // cancelled; later jobs end cancelled too.
  void Cancel();
  bool Cancelled() const;
  // Closes the interface a read-only job left open.
  void Close();
  // Whether an interface is open now.
  bool IsOpen() const;

  // What the job shows now, from any thread.
  JobView Now() const;
  // Who is told of the job's status word and version text from now on (null: nobody); see
  // Job::SetObserver.
  void SetObserver(JobObserver* observer);

  // The arrival of the upgrade interface, as the job shows it: "Downloading" or "Plug again"
  // after a job on the mode-switch interface (whether its Begin Download was written),
  // "Connected" otherwise.
  void ShowArrival();
  // The removal of the upgrade interface: "Disconnected", and the percentage back to 0 %.
  void ShowRemoval();
  // Replaces the percentage's text (the dialog's "Successful" after a PASS).
  void SetProgressText(std::string_view text);
  // The clock of the job's pauses (the dialog's pause after a removal is on it too).
  platform::Clock& Clock() const;
  // The job state itself, for tests that set what a job shows; front ends read Now() and call
  // the functions above.
  Job& State() { return *job_; }
  // The interfaces as the session's jobs see them: through its port filter and wrappers.
  platform::hid::Backend& Interfaces() const;

 private:
  struct Stack;
  // The failure as the backend's wrappers explain it.
  void Explain(JobOutcome& outcome) const;
  JobOutcome RunOnce(bool read_only);
  // Whether the recording lost anything so far; the text says why.
  std::string RecordingLoss();

  JobSetup setup_;
  // Opens the recording's file: `setup_.recording`, or a new file near its name; null with the
  // reason in `why`.
  std::FILE* OpenRecording(std::string* why);

  std::string setup_problem_;
  std::string recording_file_;
  std::unique_ptr<Stack> stack_;
  std::unique_ptr<Job> job_;
  std::unique_ptr<CDownloader> downloader_;
};

}  // namespace vantor::device
