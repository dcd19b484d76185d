// The application's resources: dialog templates, pictures, icon and string table, and the fixed
// texts of the dialog. Texts are UTF-8.
#pragma once

#include <string_view>
#include <thread>

#include "platform/ui/dialog.h"

namespace vantor::ui {

extern const platform::ui::DialogTemplate kMainDialogTemplate;   // IDD_VANTOR_DIALOG
extern const platform::ui::DialogTemplate kAboutDialogTemplate;  // IDD_ABOUTBOX

// Bitmaps, icon and strings by resource number; pictures are drawn once, on first use.
const platform::ui::Resources& AppResources();

// Starts drawing what the first frame shows (the start screen's picture, the background and the
// icon) on a thread of its own, while the window system starts on the calling thread: the
// window then finds them drawn, or waits only for the rest. The thread is joined when the
// returned object goes.
std::jthread DrawFirstFrameAhead();

inline constexpr std::string_view TEXT_TITLE = "Gamepad Upgrade Tool";
inline constexpr std::string_view TEXT_ABOUTBOX = "关于 VANTOR(&A)...";
inline constexpr std::string_view TEXT_CAPTION = "Firmware Upgrade Tool Korvel V1.02_1 ";
inline constexpr std::string_view TEXT_TOOL_VERSION = "V1.12";

inline constexpr std::string_view TEXT_FILE_DEFAULT_EXT = "*.bin";
inline constexpr std::string_view TEXT_FILE_FILTER = "Flash Programmer File (*.bin)|*.bin||";
inline constexpr std::string_view TEXT_FILE_EXT = "bin";
inline constexpr std::string_view TEXT_FILE_BOX = "You must select a Flash Programmer File !";
inline constexpr std::string_view TEXT_FILE_BOX_CAPTION = "HI, guy! Just do it! ->";
inline constexpr std::string_view TEXT_FILE_TITLE = "You must select a Flash Programmer File!";

inline constexpr std::string_view FONT_TITLE_FACE = "黑体";
inline constexpr std::string_view FONT_STATUS_FACE = "宋体";
inline constexpr std::string_view FONT_INFO_FACE = "Courier New";

}  // namespace vantor::ui
