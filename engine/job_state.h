// The constants of a job and its fixed texts; the state of one job is a Job (engine/job.h).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace vantor {

// Values of Job::nStatus; each selects the colour of the status word.
enum : std::int32_t {
  STATUS_NONE = 0,
  STATUS_OK = 1,
  STATUS_ERROR = 2,
  STATUS_BUSY = 3,
};

inline constexpr std::int32_t UPGRADE_PID = 0x05C5;
inline constexpr std::int32_t SWITCH_PID = 0x2217;

inline constexpr std::size_t REPORT_SIZE = 65;
inline constexpr std::size_t SWITCH_REPORT_SIZE = 32;
using Report = std::array<std::uint8_t, REPORT_SIZE>;

// A text that one thread replaces while another reads it.
class SharedText {
 public:
  void Set(std::string_view text) {
    std::lock_guard lock(mutex_);
    text_.assign(text);
  }
  std::string Get() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// The fixed status and title texts.
inline constexpr std::string_view TEXT_FAIL = "FAIL";
inline constexpr std::string_view TEXT_TITLE = "Gamepad Upgrade Tool";
inline constexpr std::string_view TEXT_PASS = "PASS";
inline constexpr std::string_view TEXT_DOWNLOADING = "Downloading";
inline constexpr std::string_view TEXT_DISCONNECTED = "Disconnected";
inline constexpr std::string_view TEXT_CONNECTED = "Connected";
inline constexpr std::string_view TEXT_PLUG_AGAIN = "Plug again";
inline constexpr std::string_view TEXT_CHECKING = "Checking";

// The percentage text for a number, "%d%%".
std::string FormatPercent(std::int32_t percent);

}  // namespace vantor
