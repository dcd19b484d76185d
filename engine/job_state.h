// State shared by the worker thread of a job and the user-interface thread. The integers and
// flags are atomics; the progress text is exchanged under a lock, so a reader never sees a
// half-replaced string. Everything here starts zero or empty and dies with the process.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/ui/window.h"

namespace vantor {

// Values of g_nStatus; each selects the colour of the status word.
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

// Product id of the interface opened last (0 until the first open).
extern std::atomic<std::int32_t> g_nActivePid;
// Status code of the status word.
extern std::atomic<std::int32_t> g_nStatus;
// Progress of the current transfer in percent.
extern std::atomic<std::int32_t> g_nProgress;
// Text of the percentage control.
extern SharedText g_strProgress;
// Set when a worker was started, cleared by the next removal of the upgrade interface.
extern std::atomic<bool> g_bJobActive;
// Whether the last job on the mode-switch interface wrote its Begin Download report.
extern std::atomic<bool> g_bSwitchSent;

// The one buffer every input report is read into and most output reports are composed in.
// Only the worker thread touches it.
extern Report g_ReportBuf;
// Begin Download; byte 0 is set at the start of every job.
extern Report g_BeginDownloadReport;

// Handles of the labels a job writes; set by the dialog's initialisation.
extern std::atomic<platform::ui::WindowHandle> g_hStatusLabel;
extern std::atomic<platform::ui::WindowHandle> g_hVersionLabel;
extern std::atomic<platform::ui::WindowHandle> g_hTitleLabel;

// The fixed status and title texts.
inline constexpr std::string_view TEXT_FAIL = "FAIL";
inline constexpr std::string_view TEXT_TITLE = "Gamepad Upgrade Tool";
inline constexpr std::string_view TEXT_PASS = "PASS";
inline constexpr std::string_view TEXT_DOWNLOADING = "Downloading";
inline constexpr std::string_view TEXT_DISCONNECTED = "Disconnected";
inline constexpr std::string_view TEXT_CONNECTED = "Connected";
inline constexpr std::string_view TEXT_PLUG_AGAIN = "Plug again";
inline constexpr std::string_view TEXT_CHECKING = "Checking";

// A status change: the code first, then the text, so the label repaints in the new colour.
void SetStatus(std::int32_t status, std::string_view text);

// The percentage text for a number, "%d%%".
std::string FormatPercent(std::int32_t percent);

// Puts every variable back to its start-up value (tests, and the start of each process).
void ResetJobState();

}  // namespace vantor
