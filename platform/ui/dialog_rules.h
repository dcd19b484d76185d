// Rules every window backend follows, kept here once so that the dialog behaves alike on every
// window system: how dialog units become pixels, the default control colours, and what the
// close command, OK, Cancel, Esc and Enter do.
#pragma once

#include <cstdint>

#include "platform/ui/dialog.h"

namespace vantor::platform::ui {

// ---- dialog units -----------------------------------------------------------------------------
// A horizontal dialog unit is a quarter of the dialog font's average character width (`base_x`),
// a vertical one an eighth of its line height (`base_y`). Positions and sizes convert each on
// their own, rounded to the nearest pixel, as the system's dialog manager does.
int DialogUnitsToPixelsX(int units, int base_x);
int DialogUnitsToPixelsY(int units, int base_y);
// Pixels as dialog units, rounded to the nearest unit (a resized client area in the handler's
// units): the pixels of a size in dialog units give that size back.
int PixelsToDialogUnitsX(int pixels, int base_x);
int PixelsToDialogUnitsY(int pixels, int base_y);
// The rectangle of a control inside the client area.
Rect ControlRect(const ControlTemplate& control, int base_x, int base_y);
// The client area of a dialog.
Rect ClientRect(const DialogTemplate& dialog, int base_x, int base_y);
// The base units of the dialog font when the backend cannot measure one (a 96 dpi dialog font).
inline constexpr int kFallbackBaseX = 6;
inline constexpr int kFallbackBaseY = 13;

// ---- colours ----------------------------------------------------------------------------------
// The window text and the face of dialogs and buttons.
inline constexpr Colour kDefaultTextColour = Rgb(0, 0, 0);
inline constexpr Colour kDefaultFaceColour = Rgb(240, 240, 240);
// What the colour handler starts from for a control.
inline ControlColours DefaultControlColours() {
  return ControlColours{kDefaultTextColour, kDefaultFaceColour};
}

// ---- commands and keys ------------------------------------------------------------------------
// The system-menu command of the close box and Alt+F4 (the low four bits are the system's own).
inline constexpr std::uint32_t kCloseCommand = 0xF060;
inline constexpr bool IsCloseCommand(std::uint32_t command) {
  return (command & 0xFFF0u) == kCloseCommand;
}

// The id Enter stands for: the template's default push button, OK when it has none.
int DefaultButtonId(const DialogTemplate& dialog);

// A button's command (a click, or a key standing for the button): the handler first; when it
// leaves the command alone, OK and Cancel end the dialog with their id.
void RunButtonCommand(Dialog& dialog, DialogHandler& handler, int id);
// Esc is the Cancel command.
void RunEscapeKey(Dialog& dialog, DialogHandler& handler);
// Enter is the command of the default button.
void RunEnterKey(Dialog& dialog, DialogHandler& handler, const DialogTemplate& tmpl);
// A system-menu command: the handler first; left alone, the close command is the Cancel command.
// Other commands (move, minimise) are the window system's own business.
void RunSystemCommand(Dialog& dialog, DialogHandler& handler, std::uint32_t command);

}  // namespace vantor::platform::ui
