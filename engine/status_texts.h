// The status codes of a job and the fixed texts it shows; the state of one job is a Job
// (engine/job.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantor {

// The codes of the status word (JobView::status); each selects the colour of the status word.
enum : std::int32_t {
  STATUS_NONE = 0,
  STATUS_OK = 1,
  STATUS_ERROR = 2,
  STATUS_BUSY = 3,
};

// The fixed status texts.
inline constexpr std::string_view TEXT_FAIL = "FAIL";
inline constexpr std::string_view TEXT_PASS = "PASS";
inline constexpr std::string_view TEXT_DOWNLOADING = "Downloading";
inline constexpr std::string_view TEXT_DISCONNECTED = "Disconnected";
inline constexpr std::string_view TEXT_CONNECTED = "Connected";
inline constexpr std::string_view TEXT_PLUG_AGAIN = "Plug again";
inline constexpr std::string_view TEXT_CHECKING = "Checking";

// The percentage text for a number, "%d%%".
std::string FormatPercent(std::int32_t percent);

}  // namespace vantor
