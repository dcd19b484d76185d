// Drawing of the GTK window system: our pictures as cairo surfaces, the paint context the
// dialog's paint handler draws on, and the controls drawn by hand (labels, text boxes, pictures,
// the progress bar).
#include "platform/ui/gtk/gtk_drawing.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/ui/dialog_rules.h"
#include "platform/ui/gtk/gtk_dialog.h"

namespace vantor::platform::ui::gtk {

namespace {

// Turns bitmaps into cairo surfaces and paints the dialog's client area and its hand-drawn
// controls. OnDrawClient lets the dialog's handler paint through a CairoPaint, while
// GtkControl::Draw paints one control according to its kind. Both take their pictures from
// CachedSurface, which converts a bitmap on first use and then keeps the surface under the
// bitmap's address and scale. A bitmap must therefore keep its address and its pixels once it has
// been drawn.
cairo_surface_t* SurfaceOf(const Bitmap& b) {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, b.width);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, b.width, b.height);
  // Cairo requires a flush before its pixel memory is touched directly, and the matching
  // mark_dirty afterwards so that it notices the new contents.
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  for (int y = 0; y < b.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < b.width; ++x) {
      std::uint32_t p = b.At(x, y);
      // Bitmaps of other depths carry no alpha, so they are made fully opaque; otherwise a zero
      // top byte would make them invisible.
      if (b.bits_per_pixel != 32) p |= 0xFF000000u;
      // Premultiply for cairo.
      const std::uint32_t a = p >> 24;
      if (a != 0xFF) {
        // For example 0x80FF8000 has alpha 128: red becomes 255*128/255 = 128 and green
        // 128*128/255 = 64, giving 0x80804000.
        const std::uint32_t r = ((p >> 16) & 0xFF) * a / 255, g = ((p >> 8) & 0xFF) * a / 255,
                            bl = (p & 0xFF) * a / 255;
        p = (a << 24) | (r << 16) | (g << 8) | bl;
      }
      row[x] = p;
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

}  // namespace

void SetSource(cairo_t* cr, Colour c) {
  cairo_set_source_rgb(cr, RedOf(c) / 255.0, GreenOf(c) / 255.0, BlueOf(c) / 255.0);
}

cairo_surface_t* CachedSurface(const Bitmap& b, cairo_t* target) {
  double scale = 1, unused = 1;
  if (target) cairo_surface_get_device_scale(cairo_get_target(target), &scale, &unused);
  // A bitmap that cannot redraw itself shares the scale 1 entry on every target, and cairo
  // enlarges it there.
  if (scale <= 1 || !b.redraw) scale = 1;
  static std::mutex mutex;
  static std::map<std::pair<const Bitmap*, double>, cairo_surface_t*> cache;
  // The lock is held during redraw as well, so a redraw function must not call back into
  // CachedSurface. The returned surface belongs to the cache and callers must not destroy it.
  std::lock_guard lock(mutex);
  // A first lookup inserts a null entry, and the reference lets the new surface be stored in
  // place.
  auto& s = cache[{&b, scale}];
  if (!s && scale == 1) s = SurfaceOf(b);
  if (!s) {
    // Reached only with a scale above 1, for which redraw is known to be set. SurfaceOf copies the
    // pixels, so the temporary bitmap may go afterwards.
    s = SurfaceOf(b.redraw(scale));
    // The device scale keeps the size in user units: at scale 2, a surface 32 pixels wide covers
    // 16 units.
    cairo_surface_set_device_scale(s, scale, scale);
  }
  return s;
}

void CairoPaint::StretchBitmap(const Bitmap& bitmap, int x, int y, int w, int h) {
  // Also protects the divisions by width and height below.
  if (bitmap.width <= 0 || bitmap.height <= 0) return;
  if (bitmap.pixels.empty()) {
    // One colour stretched is that colour over the whole rectangle.
    cairo_save(cr_);
    const std::uint32_t p = bitmap.solid.value_or(0);
    cairo_set_source_rgb(cr_, ((p >> 16) & 0xFF) / 255.0, ((p >> 8) & 0xFF) / 255.0,
                         (p & 0xFF) / 255.0);
    cairo_rectangle(cr_, x, y, w, h);
    cairo_fill(cr_);
    cairo_restore(cr_);
    return;
  }
  cairo_save(cr_);
  cairo_rectangle(cr_, x, y, w, h);
  cairo_clip(cr_);
  // Translating before scaling keeps x and y in unscaled units. A bitmap 10 pixels wide drawn 200
  // wide then gets a factor of 20.
  cairo_translate(cr_, x, y);
  cairo_scale(cr_, static_cast<double>(w) / bitmap.width, static_cast<double>(h) / bitmap.height);
  cairo_set_source_surface(cr_, CachedSurface(bitmap, cr_), 0, 0);
  // The filter belongs to the source pattern, so it has to be set after the source. Nearest keeps
  // hard pixel edges instead of blending them.
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

void CairoPaint::PaintIcon(const Icon& icon, int x, int y) {
  if (const Bitmap* b = icon.Best(32)) {
    cairo_set_source_surface(cr_, CachedSurface(*b, cr_), x, y);
    cairo_paint(cr_);
  }
}

std::string GtkControl::ShownText() const {
  std::string text = text_;
  // Line breaks arrive as CR LF.
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  // Only static labels lose their marks, so "&Name" is drawn as "Name"; with kStyleNoPrefix the
  // ampersand stays.
  if (t_.kind == ControlKind::kStatic && !(t_.style & kStyleNoPrefix)) {
    text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
  }
  return text;
}

void GtkControl::DrawText(cairo_t* cr, int w, int h, Colour colour) {
  const std::string text = ShownText();
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* fd = font_ ? font_ : dialog_.font_;
  if (fd) pango_layout_set_font_description(layout, fd);
  pango_layout_set_text(layout, text.c_str(), -1);
  const bool multiline = (t_.style & kStyleMultiline) != 0;
  if (multiline) {
    // Pango counts in 1024ths of a pixel. The width must be set before measuring, so that the
    // height includes wrapped lines.
    pango_layout_set_width(layout, w * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  const bool center = (t_.style & kStyleCenter) != 0;
  int tw = 0, th = 0;
  pango_layout_get_pixel_size(layout, &tw, &th);
  double tx = 0, ty = 0;
  if (center) {
    if (multiline)
      pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    else
      tx = (w - tw) / 2.0;
  }
  if (t_.style & kStyleCenterImage) ty = (h - th) / 2.0;
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_clip(cr);
  SetSource(cr, colour);
  cairo_move_to(cr, tx, ty);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  g_object_unref(layout);
}

gboolean GtkControl::Draw(cairo_t* cr) {
  const int w = gtk_widget_get_allocated_width(widget_);
  const int h = gtk_widget_get_allocated_height(widget_);
  switch (t_.kind) {
    case ControlKind::kPicture:
      if (image_) {
        cairo_set_source_surface(cr, CachedSurface(*image_, cr), 0, 0);
        cairo_paint(cr);
      }
      break;
    case ControlKind::kIcon:
      if (icon_) {
        if (const Bitmap* b = icon_->Best(32)) {
          cairo_set_source_surface(cr, CachedSurface(*b, cr), 0, 0);
          cairo_paint(cr);
        }
      }
      break;
    case ControlKind::kProgress: {
      // The classic, unthemed bar: the thin border of the window (one pixel in the frame
      // colour), the face colour inside it, and one smooth fill in the highlight colour that
      // keeps a one-pixel margin of face colour all round.
      SetSource(cr, kDefaultFaceColour);
      cairo_paint(cr);
      const int edge = (t_.style & kStyleBorder) ? 1 : 0;
      if (edge) {
        SetSource(cr, kWindowFrameColour);
        cairo_set_line_width(cr, 1);
        // A one-pixel line is centred on its path, so the half-pixel offset makes it cover whole
        // pixels instead of blurring over two.
        cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
        cairo_stroke(cr);
      }
      const int inner_x = edge + 1, inner_y = edge + 1;
      const int inner_w = std::max(0, w - 2 * inner_x), inner_h = std::max(0, h - 2 * inner_y);
      // An empty range would otherwise divide by zero.
      const int span = std::max(1, high_ - low_);
      // With a border and w = 202, inner_w is 198, so position 50 of 0 to 100 fills 99 pixels. The
      // product is taken in 64 bits to avoid overflow, and the division rounds down.
      const int fill = static_cast<int>(static_cast<long long>(inner_w) * (pos_ - low_) / span);
      if (fill > 0 && inner_h > 0) {
        SetSource(cr, kHighlightColour);
        cairo_rectangle(cr, inner_x, inner_y, fill, inner_h);
        cairo_fill(cr);
      }
      if (dialog_.backend_.progress_drawn_) dialog_.backend_.progress_drawn_(pos_);
      break;
    }
    case ControlKind::kRichText: {
      // A rich text box takes its colours from its own settings.
      if (background_ && !(t_.style & kStyleTransparent)) {
        SetSource(cr, *background_);
        cairo_paint(cr);
      }
      DrawText(cr, w, h, text_colour_.value_or(kDefaultTextColour));
      break;
    }
    default: {
      // Labels ask the dialog for their colours each time they are drawn.
      ControlColours colours = DefaultControlColours();
      dialog_.handler().OnCtlColor(colours, t_.id, t_.kind);
      if (!(t_.style & kStyleTransparent)) {
        SetSource(cr, colours.background);
        cairo_paint(cr);
      }
      DrawText(cr, w, h, colours.text);
      break;
    }
  }
  if (gtk_widget_has_focus(widget_)) {
    // The keyboard focus: a dotted rectangle just inside the control, as the system draws it.
    cairo_save(cr);
    SetSource(cr, kDefaultTextColour);
    const double dash = 1;
    cairo_set_dash(cr, &dash, 1, 0);
    cairo_set_line_width(cr, 1);
    // For w = 100 the path runs from 1.5 to 98.5, which leaves the outermost pixel on each side
    // free.
    cairo_rectangle(cr, 1.5, 1.5, std::max(0, w - 3), std::max(0, h - 3));
    cairo_stroke(cr);
    cairo_restore(cr);
  }
  // FALSE lets GTK go on with its other draw handlers.
  return FALSE;
}

gboolean DialogWindow::OnDrawClient(GtkWidget*, cairo_t* cr, gpointer self) {
  auto* d = static_cast<DialogWindow*>(self);
  CairoPaint pc(cr, d->client_);
  // A handler that returns false has left the background to this code, which fills it with the
  // face colour.
  if (!d->handler_.OnPaint(pc)) {
    SetSource(cr, kDefaultFaceColour);
    cairo_paint(cr);
  }
  if (d->first_frame_) {
    d->first_frame_ = false;
    if (d->backend_.first_frame_) {
      // After this frame's children are drawn too.
      g_idle_add_full(
          G_PRIORITY_HIGH_IDLE,
          +[](gpointer p) -> gboolean {
            auto* b = static_cast<GtkBackend*>(p);
            // The callback is tested again because it can be cleared before the idle call runs.
            // The backend is passed rather than the dialog, so the call does not depend on the
            // dialog still existing.
            if (b->first_frame_) b->first_frame_();
            return G_SOURCE_REMOVE;
          },
          &d->backend_, nullptr);
    }
  }
  return FALSE;
}

}  // namespace vantor::platform::ui::gtk
