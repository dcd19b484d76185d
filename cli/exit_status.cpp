#include "cli/exit_status.h"

#include <csignal>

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

}  // namespace vantor::cli
