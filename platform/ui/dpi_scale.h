// Display scaling: the window's pixel sizes (font heights, pictures, margins) are sizes on a
// 96 dpi screen; on a screen of another resolution they grow by its dpi / 96, so that the window
// looks the same, only larger.
#pragma once

#include "platform/ui/dialog.h"

namespace vantor::platform::ui {

// The resolution the window's own pixel sizes are given at.
inline constexpr int kBaseDpi = 96;

// `pixels` at 96 dpi as pixels at `dpi`, rounded to the nearest pixel (halves away from zero).
// A dpi of 0 or less (not known) leaves the size as it is.
int ScaleForDpi(int pixels, int dpi);

// A rectangle at 96 dpi as the rectangle at `dpi`: its position and its size each scaled by
// ScaleForDpi (as dialog units convert position and size each on their own), so that rectangles
// of one size stay of one size.
Rect ScaleRectForDpi(const Rect& rect, int dpi);

// `bitmap` drawn at `dpi`: every side scaled by ScaleForDpi, the pixels interpolated
// linearly between the picture's pixel centres (alpha too). A one-colour picture stays one
// colour; at 96 dpi the copy equals the picture.
Bitmap ScaleBitmapForDpi(const Bitmap& bitmap, int dpi);

}  // namespace vantor::platform::ui
