/*
 * Holds the layouts of the two dialogs as constant tables and serves pictures, icons and strings
 * by number from one shared store. The lookups are const but fill the store's slots on demand,
 * each slot behind its own once flag. Two threads may therefore ask for the same picture at the
 * same time: one draws it and the other waits. The drawing ahead of the first frame relies on
 * this, as it only asks for pictures and ignores the answers.
 */
#include "ui/app_resources.h"

#include <array>
#include <mutex>

#include "ui/artwork.h"
#include "ui/resource.h"

namespace vantor::ui {
namespace {

using platform::ui::ControlKind;
using platform::ui::ControlTemplate;
using namespace platform::ui;  // style bits

// The count is written out: a row too many does not compile, while a row too few leaves an empty
// control at the end.
constexpr std::array<ControlTemplate, 14> kMainControls{{
    {IDC_TITLE, ControlKind::kStatic, kStyleCenter | kStyleCenterImage | kStyleGroup,
     "Gamepad Upgrade Tool", 0, 143, 16, 156, 18},
    {IDC_PROGRESS, ControlKind::kProgress, kStyleVisible | kStyleSmooth | kStyleBorder, "", 0, 28,
     367, 383, 11},
    {IDC_IMAGE_PATH, ControlKind::kEdit,
     kStyleVisible | kStyleAutoScroll | kStyleBorder | kStyleTabStop, "", 0, 22, 43, 338, 14},
    {IDC_SELECT, ControlKind::kButton, kStyleVisible, "选择", 0, 368, 265, 31, 17},
    {IDC_STATUS, ControlKind::kStatic,
     kStyleCenter | kStyleCenterImage | kStyleGroup | kStyleTransparent, "No device", 0, 90, 16, 82,
     16},
    {IDC_DONGLE, ControlKind::kStatic, kStyleCenter | kStyleCenterImage | kStyleGroup, "Dongle", 0,
     16, 18, 76, 23},
    {IDC_TOOL_VERSION_CAPTION, ControlKind::kStatic, kStyleCenterImage | kStyleGroup, "工具版本：",
     0, 329, 17, 47, 19},
    {IDC_DEVICE_VERSION_CAPTION, ControlKind::kStatic, kStyleCenterImage, "设备版本：", 0, 325, 42,
     47, 19},
    {IDC_TOOL_VERSION, ControlKind::kStatic, kStyleCenterImage | kStyleGroup, "未知", 0, 381, 15,
     72, 19},
    {IDC_DEVICE_VERSION, ControlKind::kStatic, kStyleCenterImage | kStyleGroup, "未知", 0, 371, 42,
     72, 19},
    {IDC_READ_ONLY, ControlKind::kCheckBox, kStyleTabStop, "只读版本", 0, 29, 309, 43, 10},
    {IDC_PICTURE, ControlKind::kPicture, kStyleVisible | kStyleRealSize, "", IDB_DISCONNECTED, 130,
     64, 140, 168},
    {IDC_INFO, ControlKind::kRichText,
     kStyleVisible | kStyleMultiline | kStyleAutoScroll | kStyleReadOnly | kStyleTransparent, "", 0,
     116, 241, 199, 88},
    {IDC_PERCENT, ControlKind::kRichText,
     kStyleVisible | kStyleCenter | kStyleAutoScroll | kStyleReadOnly, "", 0, 172, 337, 68, 14},
}};

// The icon and both text lines share IDC_STATIC, so their number cannot tell them apart; only the
// button has a number of its own.
constexpr std::array<ControlTemplate, 4> kAboutControls{{
    {IDC_STATIC, ControlKind::kIcon, kStyleVisible, "", IDR_MAINFRAME, 14, 14, 21, 20},
    {IDC_STATIC, ControlKind::kStatic, kStyleVisible | kStyleNoPrefix | kStyleGroup,
     "VANTOR，1.0 版", 0, 42, 14, 114, 8},
    {IDC_STATIC, ControlKind::kStatic, kStyleVisible | kStyleGroup, "Gamepad firmware upgrade tool",
     0, 42, 26, 114, 8},
    {kIdOk, ControlKind::kButton, kStyleVisible | kStyleDefault | kStyleGroup | kStyleTabStop,
     "确定", 0, 113, 41, 50, 14},
}};

// Each picture is drawn the first time it is asked for, so start-up pays only for what the first
// frame shows.
class Store final : public platform::ui::Resources {
 public:
  // The pointer leads to a member of the store, so callers must not delete it, and it stays valid
  // as long as the store. An unknown number gives null. If drawing throws, the flag stays unset
  // and the next request tries again.
  const Bitmap* BitmapById(int id) const override {
    switch (id) {
      case IDB_DISCONNECTED:
        std::call_once(disconnected_once_, [&] { disconnected_ = DrawControllerPicture(true); });
        return &disconnected_;
      case IDB_CONNECTED:
        std::call_once(connected_once_, [&] { connected_ = DrawControllerPicture(false); });
        return &connected_;
      case IDB_BACKGROUND:
        std::call_once(background_once_, [&] { background_ = DrawBackground(); });
        return &background_;
      default:
        return nullptr;
    }
  }
  const Icon* IconById(int id) const override {
    switch (id) {
      case IDR_MAINFRAME:
        std::call_once(icon_once_, [&] { icon_ = DrawAppIcon(); });
        return &icon_;
      case IDR_STATION:
        std::call_once(station_icon_once_,
                       [&] { station_icon_ = DrawAppIcon(IconVariant::kStation); });
        return &station_icon_;
      default:
        return nullptr;
    }
  }
  std::string StringById(int id) const override {
    return id == IDS_ABOUTBOX ? std::string(TEXT_ABOUTBOX) : std::string();
  }

 private:
  // One flag for each slot, so that a request for one picture does not wait while another is being
  // drawn.
  mutable std::once_flag disconnected_once_, connected_once_, background_once_, icon_once_,
      station_icon_once_;
  mutable Bitmap disconnected_, connected_, background_;
  mutable Icon icon_, station_icon_;
};

}  // namespace

const platform::ui::DialogTemplate kMainDialogTemplate{
    IDD_VANTOR_DIALOG, "VANTOR", 444, 417, true, true, "MS Shell Dlg", 9, kMainControls};

const platform::ui::DialogTemplate kAboutDialogTemplate{
    IDD_ABOUTBOX, "关于 VANTOR", 385, 269, false, true, "MS Shell Dlg", 9, kAboutControls};

// The store is built on the first call, and the language makes that safe when two threads arrive
// together. Building it draws nothing.
const platform::ui::Resources& AppResources() {
  static const Store store;
  return store;
}

std::jthread DrawFirstFrameAhead() {
  return std::jthread([] {
    // If the window asks for a picture this thread has not reached yet, the window's thread draws
    // it and the call here finds it done.
    const platform::ui::Resources& resources = AppResources();
    resources.BitmapById(IDB_DISCONNECTED);
    resources.BitmapById(IDB_BACKGROUND);
    resources.IconById(IDR_MAINFRAME);
  });
}

}  // namespace vantor::ui
