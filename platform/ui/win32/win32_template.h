// The dialog template in memory: our DialogTemplate as the DLGTEMPLATEEX that the system's dialog
// manager builds a dialog from (DialogBoxIndirectParamW), and the dialog laid out at the screen's
// resolution once the dialog manager has made it. Private to the backend.
#pragma once

#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/win32/win32_api.h"

namespace vantor::platform::ui::win32 {

// The registered class name of the rich edit 2.0 control (riched20.dll).
inline constexpr wchar_t kRichEditClass[] = L"RichEdit20W";

// The template as 16-bit words, ready for DialogBoxIndirectParamW.
std::vector<WORD> BuildDialogTemplate(const DialogTemplate& t);

// Display scaling. The dialog manager converts dialog units with the dialog font's metrics, and
// those do not grow with the resolution as the window's pictures and fonts do (under Wine the
// units of our dialog font grow 1.33 / 1.67 / 2.17 x wider and 1.13 / 1.38 / 1.88 x taller at
// 120 / 144 / 192 dpi). So each dialog is laid out again when it is made: its rectangles at
// 96 dpi, from these fixed base units (those of the dialog font, MS Shell Dlg 9 pt, at 96 dpi under
// Wine), times dpi / 96. The window is then the same at every resolution, only larger, whatever
// font metrics the system has.
inline constexpr int kLayoutBaseX = 6;
inline constexpr int kLayoutBaseY = 16;

// The client area of the dialog and the rectangle of a control in it, in pixels at `dpi`.
Rect ClientRectForDpi(const DialogTemplate& t, int dpi);
Rect ControlRectForDpi(const ControlTemplate& c, int dpi);
// A size in pixels at `dpi` as dialog units of that layout, rounded to the nearest unit.
int PixelsToDialogUnitsXForDpi(int pixels, int dpi);
int PixelsToDialogUnitsYForDpi(int pixels, int dpi);

// Sizes the dialog window so that its client area is ClientRectForDpi. A centred dialog keeps its
// centre, any other its top left corner; either is then moved as little as needed to lie inside
// the work area of its monitor. For WM_INITDIALOG, before the dialog is shown.
void SizeDialogForDpi(HWND dialog, const DialogTemplate& t, int dpi);
// Places the control at ControlRectForDpi.
void PlaceControlForDpi(HWND control, const ControlTemplate& c, int dpi);

}  // namespace vantor::platform::ui::win32
