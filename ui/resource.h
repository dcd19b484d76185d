// Resource and control numbers of the dialog application.
#pragma once

#include <cstdint>

namespace vantor::ui {

inline constexpr int IDR_MAINFRAME = 128;
// The station window's icon (its programs' icon resource on Windows is drawn the same way).
inline constexpr int IDR_STATION = 129;
inline constexpr int IDB_DISCONNECTED = 132;
inline constexpr int IDB_CONNECTED = 133;
inline constexpr int IDB_BACKGROUND = 178;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDD_VANTOR_DIALOG = 102;
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr std::uint32_t IDM_ABOUTBOX = 0x0010;

inline constexpr int IDC_STATIC = -1;

inline constexpr int IDC_PICTURE = 1;
inline constexpr int IDC_TITLE = 1000;
inline constexpr int IDC_PROGRESS = 1001;
inline constexpr int IDC_IMAGE_PATH = 1002;
inline constexpr int IDC_SELECT = 1003;
inline constexpr int IDC_STATUS = 1005;
inline constexpr int IDC_DONGLE = 1006;
inline constexpr int IDC_PERCENT = 1007;
inline constexpr int IDC_TOOL_VERSION_CAPTION = 1008;
inline constexpr int IDC_DEVICE_VERSION_CAPTION = 1009;
inline constexpr int IDC_TOOL_VERSION = 1011;
inline constexpr int IDC_DEVICE_VERSION = 1012;
inline constexpr int IDC_READ_ONLY = 1013;
inline constexpr int IDC_INFO = 1015;

// The timer that refreshes the progress display.
inline constexpr int PROGRESS_TIMER = 1;
inline constexpr int PROGRESS_TIMER_MS = 100;

}  // namespace vantor::ui
