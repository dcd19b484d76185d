// Drawing with cairo for the GTK window system: the colours the classic controls are drawn in,
// our pictures as cairo surfaces, and the paint context handed to the dialog's paint handler.
#pragma once

#include <cairo.h>

#include "platform/ui/dialog.h"

namespace vantor::platform::ui::gtk {

// System colours the drawing needs beyond the shared defaults (dialog_rules.h): those of current
// Windows, so the window looks the same on every system.
inline constexpr Colour kHighlightColour = Rgb(0, 120, 215);      // selection; progress bar fill
inline constexpr Colour kWindowFrameColour = Rgb(100, 100, 100);  // the thin border of a window

// Makes `c` the source colour of `cr`.
void SetSource(cairo_t* cr, Colour c);

// The picture as a cairo surface, made once and kept for the life of the process. Any thread.
// On a `target` with more pixels to the unit (GDK_SCALE=2), a picture that can be redrawn is
// drawn at the target's scale: same size in units, sharp in pixels.
cairo_surface_t* CachedSurface(const Bitmap& b, cairo_t* target = nullptr);

// The dialog's paint handler draws through this.
class CairoPaint final : public PaintContext {
 public:
  CairoPaint(cairo_t* cr, Rect client) : cr_(cr), client_(client) {}
  Rect ClientRect() const override { return client_; }
  void StretchBitmap(const Bitmap& bitmap, int x, int y, int w, int h) override;
  void PaintIcon(const Icon& icon, int x, int y) override;

 private:
  cairo_t* cr_;
  Rect client_;
};

}  // namespace vantor::platform::ui::gtk
