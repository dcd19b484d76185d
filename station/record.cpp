/*
 * Turns the outcome of one controller's job into text: a JSON log line, a short message for
 * people, journal fields and a file name for its recording. MakeRunInfo gathers what stays the
 * same during a run, and LogLine and JournalFields combine it with one Record at a time. The
 * functions only build and return values; writing them out is left to the caller.
 */
#include "station/record.h"

#include <random>

#include "engine/firmware_image.h"
#include "platform/hid/jsonl.h"
#include "platform/process/process.h"

namespace vantor::station {
namespace {

// Each of the 32 digits takes the low four bits of a fresh draw, which also keeps the index inside
// kHex.
std::string NewRunId() {
  std::random_device random;
  std::string id;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) id += kHex[random() & 0xF];
  return id;
}

// Rounds to whole milliseconds, 1234.6 giving 1235. LogLine inserts the text unquoted as a JSON
// number, so ms has to be finite.
std::string Milliseconds(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", ms);
  return text;
}

}  // namespace

// Every call draws a new run id, so records belong together only if they share one RunInfo.
RunInfo MakeRunInfo(std::string program, std::string program_version) {
  return RunInfo{std::move(program), std::move(program_version), g_FirmwareImage.sha256,
                 platform::process::HostName(), NewRunId()};
}

std::string LogLine(const RunInfo& run, const Record& r) {
  using platform::hid::JsonQuote;
  // A missing version becomes a bare null, which a reader can tell from a quoted string.
  auto optional = [](const std::optional<std::string>& v) {
    return v ? JsonQuote(*v) : std::string("null");
  };
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", r.seconds);
  return "{\"schema\":" + std::to_string(kLogSchema) + ",\"program\":" + JsonQuote(run.program) +
         ",\"program_version\":" + JsonQuote(run.program_version) +
         ",\"image_sha256\":" + JsonQuote(run.image_sha256) + ",\"host\":" + JsonQuote(run.host) +
         ",\"run\":" + JsonQuote(run.run_id) + ",\"port\":" + JsonQuote(r.port) +
         ",\"path\":" + JsonQuote(r.path) + ",\"arrived_as\":" + JsonQuote(r.arrived_as) +
         ",\"switched\":" + (r.switched ? "true" : "false") +
         ",\"version_before\":" + optional(r.version_before) +
         ",\"version_after\":" + optional(r.version_after) +
         ",\"result\":" + JsonQuote(device::ResultText(r.result)) +
         ",\"reason_word\":" + JsonQuote(ReasonWord(r.error.reason)) +
         ",\"reason\":" + JsonQuote(r.error.text) +
         ",\"start\":" + JsonQuote(platform::process::IsoTimeUtc(r.start_unix_ms)) +
         ",\"seconds\":" + seconds + ",\"phases_ms\":{\"wait\":" + Milliseconds(r.phases.wait_ms) +
         ",\"transfer\":" + Milliseconds(r.phases.transfer_ms) +
         ",\"verify\":" + Milliseconds(r.phases.verify_ms) + "}}";
}

// With port "1-4", what "PASS", version "2.0" and 12.34 seconds this gives "1-4: PASS, version
// 2.0, 12.3 s"; an empty version or absent seconds drops its part, comma included.
std::string EventLine(const std::string& port, std::string_view what, const std::string& version,
                      std::optional<double> seconds) {
  std::string line = port + ": " + std::string(what);
  if (!version.empty()) line += ", version " + version;
  if (seconds) {
    char text[32];
    std::snprintf(text, sizeof text, ", %.1f s", *seconds);
    line += text;
  }
  return line;
}

std::string EndLine(const Record& r) {
  std::string what(device::ResultText(r.result));
  if (!r.error.text.empty()) what += ": " + r.error.text;
  // Falls back to the version before the job when none was read after it; with neither, EventLine
  // leaves the version out.
  return EventLine(r.port, what, r.version_after.value_or(r.version_before.value_or("")),
                   r.seconds);
}

std::vector<platform::journal::Field> JournalFields(const RunInfo& run, const Record& r) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", r.seconds);
  // PRIORITY uses the syslog levels: 6 (info) for a pass, 3 (error) for any other result. A
  // missing version is an empty string here, not null as in LogLine.
  return {
      {"MESSAGE", EndLine(r)},
      {"PRIORITY", r.result == device::Result::kPass ? "6" : "3"},
      {"SYSLOG_IDENTIFIER", run.program},
      {"VANTOR_PORT", r.port},
      {"VANTOR_RESULT", std::string(device::ResultText(r.result))},
      {"VANTOR_REASON_WORD", std::string(ReasonWord(r.error.reason))},
      {"VANTOR_VERSION_BEFORE", r.version_before.value_or("")},
      {"VANTOR_VERSION_AFTER", r.version_after.value_or("")},
      {"VANTOR_IMAGE_SHA256", run.image_sha256},
      {"VANTOR_RUN_ID", run.run_id},
      {"VANTOR_HOST", run.host},
      {"VANTOR_REASON", r.error.text},
      {"VANTOR_PATH", r.path},
      {"VANTOR_ARRIVED_AS", r.arrived_as},
      {"VANTOR_SWITCHED", r.switched ? "true" : "false"},
      {"VANTOR_START", platform::process::IsoTimeUtc(r.start_unix_ms)},
      {"VANTOR_SECONDS", seconds},
      {"VANTOR_PROGRAM_VERSION", run.program_version},
      {"VANTOR_SCHEMA", std::to_string(kLogSchema)},
  };
}

std::string RecordingName(std::string_view port, std::int64_t start_unix_ms) {
  std::string name;
  for (char c : port.substr(0, 100)) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_';
    // Works byte by byte, so a two-byte UTF-8 character turns into two underscores.
    name += safe ? c : '_';
  }
  // A leading dot would hide the file on Unix: ".a" becomes "_.a".
  if (name.empty() || name[0] == '.') name.insert(name.begin(), '_');
  // The time without the separators a file name on Windows cannot hold.
  std::string time = platform::process::IsoTimeUtc(start_unix_ms);
  std::erase(time, '-');
  std::erase(time, ':');
  return name + "_" + time + ".jsonl";
}

}  // namespace vantor::station
