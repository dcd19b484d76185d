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

}  // namespace vantor::cli
