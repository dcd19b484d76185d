/*
 * Converts between dialog units and pixels through one rounding helper, and turns keys and
 * commands into handler calls with a default behind them. Esc, Enter and an unhandled close
 * command all pass through RunButtonCommand, so OnCommand can keep the dialog open in each case by
 * returning true.
 */
#include "platform/ui/dialog_rules.h"

namespace vantor::platform::ui {

namespace {
// a × b / c rounded to the nearest integer, halves away from zero.
int MulDivRound(int a, int b, int c) {
  const long long p = static_cast<long long>(a) * b;
  const long long half = c / 2;
  // Division truncates towards zero, so the half takes the sign of p. 7 units at base 6 give (42 +
  // 2) / 4 = 11, and -7 units give -11. This needs c > 0.
  return static_cast<int>(p >= 0 ? (p + half) / c : (p - half) / c);
}
}  // namespace

int DialogUnitsToPixelsX(int units, int base_x) {
  return MulDivRound(units, base_x, 4);
}

int DialogUnitsToPixelsY(int units, int base_y) {
  return MulDivRound(units, base_y, 8);
}

int PixelsToDialogUnitsX(int pixels, int base_x) {
  return base_x > 0 ? MulDivRound(pixels, 4, base_x) : 0;
}

int PixelsToDialogUnitsY(int pixels, int base_y) {
  return base_y > 0 ? MulDivRound(pixels, 8, base_y) : 0;
}

Rect ControlRect(const ControlTemplate& c, int base_x, int base_y) {
  // The size is converted by itself and then added, so equal sizes stay equal wherever they lie.
  // At base 6, x = 1 and cx = 1 give 2 + 2 = 4, whereas converting the edge at 2 units would give
  // 3.
  const int x = DialogUnitsToPixelsX(c.x, base_x), y = DialogUnitsToPixelsY(c.y, base_y);
  return {x, y, x + DialogUnitsToPixelsX(c.cx, base_x), y + DialogUnitsToPixelsY(c.cy, base_y)};
}

Rect ClientRect(const DialogTemplate& dialog, int base_x, int base_y) {
  return {0, 0, DialogUnitsToPixelsX(dialog.cx, base_x), DialogUnitsToPixelsY(dialog.cy, base_y)};
}

int DefaultButtonId(const DialogTemplate& dialog) {
  for (const ControlTemplate& c : dialog.controls)
    if (c.kind == ControlKind::kButton && (c.style & kStyleDefault)) return c.id;
  return kIdOk;
}

void RunButtonCommand(Dialog& dialog, DialogHandler& handler, int id) {
  if (handler.OnCommand(id)) return;
  if (id == kIdOk || id == kIdCancel) dialog.EndDialog(id);
}

void RunEscapeKey(Dialog& dialog, DialogHandler& handler) {
  RunButtonCommand(dialog, handler, kIdCancel);
}

void RunEnterKey(Dialog& dialog, DialogHandler& handler, const DialogTemplate& tmpl) {
  RunButtonCommand(dialog, handler, DefaultButtonId(tmpl));
}

void RunSystemCommand(Dialog& dialog, DialogHandler& handler, std::uint32_t command) {
  if (handler.OnSysCommand(command)) return;
  if (IsCloseCommand(command)) RunButtonCommand(dialog, handler, kIdCancel);
}

}  // namespace vantor::platform::ui
