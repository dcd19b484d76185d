// How a run of vantor-flash ends, and the exit status that says so.
#pragma once

#include <string>

namespace vantor::cli {

enum class JobEnd {
  kPass,       // PASS, or the version was read
  kFail,       // FAIL, or Read Fail
  kSwitched,   // the mode-switch interface took Begin Download: the upgrade is still to come
  kNoDevice,   // no controller could be opened, or none came within --timeout
  kCancelled,  // Ctrl-C or a termination request
};

struct RunEnd {
  JobEnd job = JobEnd::kNoDevice;  // how the last job ended
  int signal = 0;                  // with kCancelled: the signal that cancelled it
  bool recording_lost = false;     // the recording could not be written completely
};

// 0 passed, 1 failed (whatever became of the recording), 3 no controller, 4 passed but the
// recording is incomplete, 128 + the signal when cancelled.
int ExitStatus(const RunEnd& end);

// Why a job failed, for the one line vantor-flash prints: the job's last diagnostic line, or,
// when the read limit cut a read off, that the controller went silent for `timeout_s`; a replay
// that parted from its recording adds how (`replay_failure`), unless the last line said it.
std::string FailureReason(const std::string& last_line, bool read_limit_expired, double timeout_s,
                          const std::string& replay_failure);

}  // namespace vantor::cli
