// The application's pictures, drawn in code: the controller below a desktop computer joined by a
// cable (with and without the green mark on the A key), the plain background and the icon.
#pragma once

#include <string>

#include "platform/ui/dialog.h"

namespace vantor::ui {

inline constexpr platform::ui::Colour BACKGROUND_COLOUR = platform::ui::Rgb(28, 29, 34);

// 245 × 294, 24-bit, or that times `scale`. `mark_a_key`: the A key (right-hand face button)
// drawn green. The picture redraws itself at other scales.
platform::ui::Bitmap DrawControllerPicture(bool mark_a_key, double scale = 1.0);
// 1048 × 675, 24-bit, one colour.
platform::ui::Bitmap DrawBackground();

// Which program's icon: the dialog's (the controller), or the station window's (the same
// controller with a badge of four tiles in its lower-right corner, the station's grid).
enum class IconVariant { kDialog, kStation };
// The icon's drawing at `px` × `px` pixels, 32-bit with alpha (0xAARRGGBB): the controller on a
// transparent surround. The vector drawing is drawn at each size, so every size is sharp (the
// desktop icons of the package are drawn with it at build time); it redraws itself at scales.
platform::ui::Bitmap DrawIconImage(int px, IconVariant variant = IconVariant::kDialog);
// The same drawing as a scalable SVG document, for the hicolor theme's scalable folder.
std::string DrawIconSvg(IconVariant variant = IconVariant::kDialog);
// DrawIconImage at 48 × 48 (32-bit), 32 × 32 (32-bit and 8-bit), 16 × 16 (32-bit and 8-bit). The
// 8-bit images hold 3-3-2 palette colours and alpha 0 or 0xFF only.
platform::ui::Icon DrawAppIcon(IconVariant variant = IconVariant::kDialog);

}  // namespace vantor::ui
