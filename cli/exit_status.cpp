#include "cli/exit_status.h"

#include <csignal>
#include <cstdio>

namespace vantor::cli {

int ExitStatus(const RunEnd& end) {
  switch (end.job) {
    case JobEnd::kPass:
      return end.recording_lost ? 4 : 0;
    case JobEnd::kNoDevice:
      return 3;
    case JobEnd::kCancelled:
      return 128 + (end.signal ? end.signal : SIGINT);
    case JobEnd::kFail:
    case JobEnd::kSwitched:  // a run never ends on a switch: the upgrade did not happen
      break;
  }
  return 1;
}

std::string FailureReason(const std::string& last_line, bool read_limit_expired, double timeout_s,
                          const std::string& replay_failure) {
  std::string why = last_line;
  if (read_limit_expired) {
    char text[64];
    std::snprintf(text, sizeof text, "the controller sent nothing for %g s", timeout_s);
    why = text;
  }
  if (!replay_failure.empty() && why != "replay: " + replay_failure)
    why = why.empty() ? "replay: " + replay_failure : why + "; replay: " + replay_failure;
  return why;
}

}  // namespace vantor::cli
