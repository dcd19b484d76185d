// The station's record of a controller that ended, as one line of the JSON-lines log (schema 1)
// and as the fields of a journal entry. Fields are only ever added within a schema version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device/job_runner.h"
#include "platform/journal/journal.h"

namespace vantor::station {

inline constexpr int kLogSchema = 1;

// Who wrote the records of one station run; the same for each of them.
struct RunInfo {
  std::string program;          // "vantor-flash", "vantor-station"
  std::string program_version;  // "0.2.0"
  std::string image_sha256;     // of the firmware image the jobs send
  std::string host;             // this machine's name
  std::string run_id;           // 32 hex digits, new for every run
};

// The run's facts for `program`: this machine's name, the embedded image's SHA-256 and a new run
// id.
RunInfo MakeRunInfo(std::string program, std::string program_version);

struct Record {
  std::string port;
  std::string path;        // the interface the last job opened
  std::string arrived_as;  // "upgrade" or "mode switch"
  bool switched = false;
  std::optional<std::string> version_before;
  std::optional<std::string> version_after;
  device::Result result = device::Result::kFail;
  Error error;  // why it failed; Reason::kNone when it passed
  std::int64_t start_unix_ms = 0;
  double seconds = 0;  // the whole attachment, switch included
  JobPhases phases;    // of the job that ended it
};

// The record as one JSON object, without the line end.
std::string LogLine(const RunInfo& run, const Record& record);

// One line that says what became of a controller: "PORT: PASS, version 0807.0605, 10.9 s"
// ("PORT: FAIL: no SUCC after Complete: 4 reports read, 4.2 s" when it failed).
std::string EventLine(const std::string& port, std::string_view what, const std::string& version,
                      std::optional<double> seconds);
std::string EndLine(const Record& record);

// The record as the fields of a journal entry: MESSAGE (its EndLine), PRIORITY (6 for PASS, 3
// otherwise), SYSLOG_IDENTIFIER (the program), and VANTOR_PORT, VANTOR_RESULT,
// VANTOR_REASON_WORD, VANTOR_VERSION_BEFORE, VANTOR_VERSION_AFTER, VANTOR_IMAGE_SHA256,
// VANTOR_RUN_ID, VANTOR_HOST, each in every entry (empty where there is nothing to say), and
// the log's other fields beside them (VANTOR_REASON, VANTOR_PATH, ...).
std::vector<platform::journal::Field> JournalFields(const RunInfo& run, const Record& record);

// The file name of a job's recording: the port made safe for a file name (only letters, digits,
// '-', '.' and '_'; every other byte becomes '_'; no leading dot; at most 100 bytes of it),
// then the start time: "usb-0000_00_14.0-1.2_20261215T123022.123Z.jsonl".
std::string RecordingName(std::string_view port, std::int64_t start_unix_ms);

}  // namespace vantor::station
