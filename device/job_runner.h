// The one job runner of every front end (the dialog's worker, the terminal tool, the station):
// open the controller, upgrade it (or read its version, or send it into its upgrade mode), end
// the job, and say how it went in one outcome value. What a front end shows is a view of that
// outcome; none learns a reason from the debug output.
//
// Cancelling: a job whose downloader was cancelled (the tool closing, Ctrl-C, the station
// cancelling its jobs) ends as Result::kCancelled with the reason word "cancelled", whatever
// step it was in. It has no verdict: its status word stays as it was (no PASS, no FAIL), the
// device is closed, and no front end asks the user anything about it. Where a verdict must be
// written down (the station's log), a cancelled controller is a FAIL whose reason is
// "cancelled": its flash may be cut in half.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/downloader.h"
#include "engine/error.h"
#include "platform/hid/read_limit.h"
#include "platform/hid/record.h"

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

  bool Passed() const { return result == Result::kPass; }
  // Whether the job succeeded: PASS, the version read, or the switch sent.
  bool Succeeded() const {
    return result == Result::kPass || result == Result::kVersionRead || result == Result::kSwitched;
  }
};

struct JobOptions {
  bool read_only = false;
  // Wrappers of the job's backend that know more of a failure than the engine can: a read that
  // the read limit cut off means a silent controller; a replay that parted from its recording
  // says where.
  const platform::hid::ReadLimitBackend* read_limit = nullptr;
  const platform::hid::ReplayBackend* replay = nullptr;
};

// Sets the job's status word for an arrival of the upgrade interface: "Downloading" or "Plug
// again" after a job on the mode-switch interface (whether its Begin Download was written),
// "Connected" otherwise.
void SetArrivalStatus(Job& job);

// Runs one job on the calling thread, on the job's clock and into its diagnostics. A read-only
// job keeps its interface open until the next opening (or the end of the downloader); every
// other job closes it. On the mode-switch interface the job records in Job::bSwitchSent whether
// Begin Download was written and leaves the status word as the job set it; on the upgrade
// interface the status word becomes PASS or FAIL (unless the job was cancelled).
JobOutcome RunJob(CDownloader& downloader, const JobOptions& options = {});

}  // namespace vantor::device
