// Drawing of the Win32 window system: our pictures, icons and font requests as GDI objects, made
// once and kept for the life of the backend, and the paint context the dialog's paint handler
// draws on. Private to the backend: it includes the Windows API.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/win32/win32_api.h"

namespace vantor::platform::ui::win32 {

class GdiObjects {
 public:
  GdiObjects();
  GdiObjects(const GdiObjects&) = delete;
  GdiObjects& operator=(const GdiObjects&) = delete;
  ~GdiObjects();

  // The screen's resolution (dots per inch; 96 at 100 %): the window's pixel sizes are sizes at
  // 96 dpi and grow with it.
  int dpi() const { return dpi_; }

  // The picture as a bitmap of the system, at the screen's resolution (see ScaleBitmapForDpi).
  // For painting (`one_pixel_if_solid`), a one-colour picture is held as one pixel: stretched, it
  // is that colour all the same; the painter gives the size. Null on failure.
  HBITMAP BitmapFor(const Bitmap& bitmap, bool one_pixel_if_solid);
  // The icon image closest to `size` as an icon of the system; null for no icon or on failure.
  HICON IconFor(const Icon* icon, int size);
  // The font of the request at the screen's resolution: its height and its average character
  // width those it has at 96 dpi, scaled (a pixel height is one at 96 dpi); null on failure.
  HFONT FontFor(const FontDesc& font);

 private:
  int dpi_;
  std::map<const Bitmap*, HBITMAP> bitmaps_;
  std::map<const Bitmap*, HBITMAP> solid_bitmaps_;  // one pixel of a one-colour picture
  std::map<std::pair<const Icon*, int>, HICON> icons_;
  std::vector<std::pair<FontDesc, HFONT>> fonts_;
};

// The surface of the dialog's paint handler: GDI on the device context being painted.
class GdiPaint final : public PaintContext {
 public:
  GdiPaint(GdiObjects& gdi, HDC dc, Rect client) : gdi_(gdi), dc_(dc), client_(client) {}
  Rect ClientRect() const override { return client_; }
  void StretchBitmap(const Bitmap& bitmap, int x, int y, int w, int h) override;
  void PaintIcon(const Icon& icon, int x, int y) override;

 private:
  GdiObjects& gdi_;
  HDC dc_;
  Rect client_;
};

}  // namespace vantor::platform::ui::win32
