/*
 * Matches an option's row by name against the station's own rows and has the reader parse its
 * value under that option's limit. The simulated-controller count is parsed from plain text
 * instead and brings its own error message.
 */
#include "station/options.h"

namespace vantor::station {

bool ReadSetting(platform::process::ArgReader& reader, const platform::process::OptionRow& row,
                 Settings* settings) {
  const std::string_view name = row.name;
  // Rows are compared by name, so a front end's own row with different help text still matches.
  if (name == kJobsRow.name)
    reader.Number(kMaxControllers, &settings->jobs);
  else if (name == kCountRow.name)
    reader.Number(kMaxCount, &settings->count);
  else if (name == kTimeoutRow.name)
    reader.Seconds(kMaxTimeoutS, &settings->timeout_s);
  else if (name == kLogRow.name)
    reader.Text("a file name", &settings->log);
  else
    return false;
  return true;
}

bool ParseSimulatedCount(std::string_view value, int* count, std::string* error) {
  if (platform::process::ParseNumber(value, kMaxControllers, count)) return true;
  *error = "--simulate=" + std::string(value) + ": a number of controllers from 1 to " +
           std::to_string(kMaxControllers) + " expected";
  return false;
}

}  // namespace vantor::station
