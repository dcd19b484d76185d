// Drawing of the Win32 window system: our pictures, icons and fonts as GDI objects, the paint
// context of the dialog's paint handler, the dialog's background and control colours, and the
// transparent rich edit box drawn over that background.
#include "platform/ui/win32/win32_drawing.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/ui/dpi_scale.h"
#include "platform/ui/win32/win32_dialog.h"

namespace vantor::platform::ui::win32 {

namespace {

// A DIB section holding `bitmap` (or, for a one-colour picture, `w` × `h` pixels of it).
HBITMAP MakeDib(const Bitmap& bitmap, int w, int h, int bpp) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;  // top-down rows, like ours
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = static_cast<WORD>(bpp);
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP hb = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!hb || !bits) {
    ReportFailure("CreateDIBSection",
                  std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(bpp),
                  GetLastError());
    if (hb) DeleteObject(hb);
    return nullptr;
  }
  const std::size_t stride = (static_cast<std::size_t>(w) * (bpp / 8) + 3) & ~std::size_t{3};
  auto* out = static_cast<unsigned char*>(bits);
  for (int y = 0; y < h; ++y) {
    unsigned char* row = out + stride * static_cast<std::size_t>(y);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = bitmap.At(x, y);
      // 0xAARRGGBB is blue, green, red, alpha in memory: the DIB's own order.
      row[0] = static_cast<unsigned char>(p);
      row[1] = static_cast<unsigned char>(p >> 8);
      row[2] = static_cast<unsigned char>(p >> 16);
      if (bpp == 32) row[3] = static_cast<unsigned char>(p >> 24);
      row += bpp / 8;
    }
  }
  GdiFlush();
  return hb;
}

// The font `lf` describes; null on failure.
HFONT MakeFont(const LOGFONTW& lf) {
  HFONT h = CreateFontIndirectW(&lf);
  if (!h) {
    std::string what = Utf8FromWide(lf.lfFaceName);
    what.append(" ").append(std::to_string(lf.lfHeight)).append(" x ");
    what.append(std::to_string(lf.lfWidth));
    ReportFailure("CreateFontIndirectW", what, GetLastError());
  }
  return h;
}

// The average character width of `font` as the system makes it; 0 when it cannot be measured.
int AverageCharWidth(HFONT font) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) {
    ReportFailure("CreateCompatibleDC", "measuring a font", GetLastError());
    return 0;
  }
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW tm{};
  const bool ok = GetTextMetricsW(dc, &tm) != 0;
  if (!ok) ReportFailure("GetTextMetricsW", "measuring a font", GetLastError());
  SelectObject(dc, old);
  DeleteDC(dc);
  return ok ? static_cast<int>(tm.tmAveCharWidth) : 0;
}

}  // namespace

GdiObjects::GdiObjects() {
  // A DPI-aware program (see its manifest) sees the screen's own resolution here.
  HDC screen = GetDC(nullptr);
  dpi_ = screen ? GetDeviceCaps(screen, LOGPIXELSY) : kBaseDpi;
  if (screen) ReleaseDC(nullptr, screen);
  if (dpi_ <= 0) dpi_ = kBaseDpi;
}

GdiObjects::~GdiObjects() {
  for (auto& [b, h] : bitmaps_) DeleteObject(h);
  for (auto& [b, h] : solid_bitmaps_) DeleteObject(h);
  for (auto& [i, h] : icons_) DestroyIcon(h);
  for (auto& [f, h] : fonts_) DeleteObject(h);
}

HBITMAP GdiObjects::BitmapFor(const Bitmap& bitmap, bool one_pixel_if_solid) {
  const bool small = one_pixel_if_solid && bitmap.pixels.empty();
  auto& cache = small ? solid_bitmaps_ : bitmaps_;
  if (auto it = cache.find(&bitmap); it != cache.end()) return it->second;
  const int bpp = bitmap.bits_per_pixel == 32 ? 32 : 24;
  HBITMAP hb = nullptr;
  if (small) {
    hb = MakeDib(bitmap, 1, 1, bpp);
  } else {
    const Bitmap scaled = ScaleBitmapForDpi(bitmap, dpi_);
    hb = MakeDib(scaled, scaled.width, scaled.height, bpp);
  }
  if (hb) cache[&bitmap] = hb;
  return hb;
}

HICON GdiObjects::IconFor(const Icon* icon, int size) {
  if (!icon) return nullptr;
  const auto key = std::make_pair(icon, size);
  if (auto it = icons_.find(key); it != icons_.end()) return it->second;
  const Bitmap* img = icon->Best(size);
  if (!img || img->width <= 0 || img->height <= 0) return nullptr;
  // A 32-bit colour picture with its alpha; pictures without alpha are opaque. The mask is all
  // zero (opaque) for the systems that look at it.
  Bitmap colour = *img;
  if (colour.pixels.empty())
    colour.pixels.assign(static_cast<std::size_t>(colour.width) * colour.height,
                         colour.solid.value_or(0));
  if (colour.bits_per_pixel != 32)
    for (std::uint32_t& p : colour.pixels) p |= 0xFF000000u;
  HBITMAP hcolour = MakeDib(colour, colour.width, colour.height, 32);
  std::vector<unsigned char> zeros(static_cast<std::size_t>((img->width + 15) / 16 * 2) *
                                   static_cast<std::size_t>(img->height));
  HBITMAP hmask = CreateBitmap(img->width, img->height, 1, 1, zeros.data());
  ICONINFO ii{};
  ii.fIcon = TRUE;
  ii.hbmMask = hmask;
  ii.hbmColor = hcolour;
  HICON hi = (hcolour && hmask) ? CreateIconIndirect(&ii) : nullptr;
  if (!hi)
    ReportFailure(hcolour && hmask ? "CreateIconIndirect" : "CreateBitmap",
                  "icon " + std::to_string(img->width) + "x" + std::to_string(img->height),
                  GetLastError());
  if (hcolour) DeleteObject(hcolour);
  if (hmask) DeleteObject(hmask);
  if (hi) icons_[key] = hi;
  return hi;
}

HFONT GdiObjects::FontFor(const FontDesc& f) {
  for (auto& [desc, h] : fonts_)
    if (desc == f) return h;
  // Pixel heights are heights at 96 dpi; tenths of a point are at the screen's resolution
  // anyway. Negative: the character height.
  auto height_at = [&f](int dpi) {
    return f.height != 0 ? ScaleForDpi(f.height, dpi) : -MulDiv(f.points, dpi, 720);
  };
  LOGFONTW lf{};
  lf.lfHeight = height_at(dpi_);
  lf.lfWeight = f.weight;
  lf.lfCharSet = ANSI_CHARSET;
  lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  lf.lfQuality = DEFAULT_QUALITY;
  lf.lfPitchAndFamily = f.fixed_pitch ? FIXED_PITCH : DEFAULT_PITCH;
  const std::wstring face = WideFromUtf8Lenient(f.face);
  face.copy(lf.lfFaceName, std::size(lf.lfFaceName) - 1);
  // A font's hinted character widths do not grow exactly with its height (Liberation Mono, bold:
  // 11 pixels wide at 20 pixels high, but 13, 16 and 21 at 25, 30 and 40), so a line of text
  // would hold other words at another resolution, or no longer fit its control. Its average
  // width is therefore the one it has at 96 dpi, scaled like the height; at 96 dpi the font keeps
  // its own.
  if (dpi_ != kBaseDpi) {
    LOGFONTW at_96 = lf;
    at_96.lfHeight = height_at(kBaseDpi);
    if (HFONT measured = MakeFont(at_96)) {
      lf.lfWidth = ScaleForDpi(AverageCharWidth(measured), dpi_);
      DeleteObject(measured);
    }
  }
  HFONT h = MakeFont(lf);
  if (h) fonts_.emplace_back(f, h);
  return h;
}

void GdiPaint::StretchBitmap(const Bitmap& bitmap, int x, int y, int w, int h) {
  if (bitmap.width <= 0 || bitmap.height <= 0) return;
  HBITMAP hb = gdi_.BitmapFor(bitmap, true);
  if (!hb) return;
  BITMAP info{};
  GetObjectW(hb, sizeof(info), &info);
  HDC mem = CreateCompatibleDC(dc_);
  HGDIOBJ old = SelectObject(mem, hb);
  StretchBlt(dc_, x, y, w, h, mem, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
  SelectObject(mem, old);
  DeleteDC(mem);
}
void GdiPaint::PaintIcon(const Icon& icon, int x, int y) {
  if (HICON hi = gdi_.IconFor(&icon, GetSystemMetrics(SM_CXICON))) DrawIcon(dc_, x, y, hi);
}

void Win32Dialog::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  RECT rc;
  GetClientRect(hwnd_, &rc);
  GdiPaint pc(backend_.gdi(), dc, Rect{rc.left, rc.top, rc.right, rc.bottom});
  if (!handler_.OnPaint(pc)) FillRect(dc, &ps.rcPaint, GetSysColorBrush(COLOR_BTNFACE));
  EndPaint(hwnd_, &ps);
  if (auto first_frame = backend_.TakeFirstFrame()) {
    // The first frame is done when the controls have painted themselves over the background.
    RedrawWindow(hwnd_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    GdiFlush();
    first_frame();
  }
}

void Win32Dialog::PaintBeneath(HWND child, HDC dc) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&r), 2);
  RECT client;
  GetClientRect(hwnd_, &client);
  const int saved = SaveDC(dc);
  SetViewportOrgEx(dc, -r.left, -r.top, nullptr);
  GdiPaint pc(backend_.gdi(), dc, Rect{client.left, client.top, client.right, client.bottom});
  if (!handler_.OnPaint(pc)) FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  RestoreDC(dc, saved);
}

INT_PTR Win32Dialog::ControlColoursFor(UINT msg, HDC dc, HWND control) {
  // The system's defaults: window text on the dialog face, an edit field on the window colour.
  const int back_index =
      msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX ? COLOR_WINDOW : COLOR_BTNFACE;
  ControlColours colours{GetSysColor(COLOR_WINDOWTEXT), GetSysColor(back_index)};
  int id = GetDlgCtrlID(control);
  ControlKind kind = ControlKind::kStatic;
  std::uint32_t style = 0;
  for (auto& c : controls_)
    if (c->hwnd() == control) {
      id = c->Id();
      kind = c->Kind();
      style = c->Style();
    }
  handler_.OnCtlColor(colours, id, kind);
  SetTextColor(dc, colours.text);
  SetBkColor(dc, colours.background);
  // A filled label is painted whole in its background colour.
  if ((style & kStyleFilled) && colours.background_set) {
    HBRUSH& brush = brushes_[colours.background];
    if (!brush) brush = CreateSolidBrush(colours.background);
    if (brush) return reinterpret_cast<INT_PTR>(brush);
  }
  // The brush stays the system's, whatever colours the handler chose.
  return reinterpret_cast<INT_PTR>(GetSysColorBrush(back_index));
}

// A transparent rich edit box shows the dialog's painting beneath its text. Not every rich edit
// implementation draws a WS_EX_TRANSPARENT box without a background of its own (Wine's fills it
// with the window colour), so the box is drawn here: the dialog's surface beneath it, then the
// text in the box's font and default colour, wrapped like the box wraps it. The box itself keeps
// the text and everything else.
LRESULT CALLBACK Win32Control::TransparentTextProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* c = reinterpret_cast<Win32Control*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      c->PaintTransparent();
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(c->old_proc_));
      return CallWindowProcW(c->old_proc_, hwnd, msg, wp, lp);
    default: {
      const LRESULT r = CallWindowProcW(c->old_proc_, hwnd, msg, wp, lp);
      // A new text or font shows at once, over a fresh copy of what lies beneath.
      if (msg == WM_SETTEXT || msg == WM_SETFONT) InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
  }
}

void Win32Control::PaintTransparent() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  dialog_.PaintBeneath(hwnd_, dc);
  const std::wstring text = WindowTextWide(hwnd_);
  RECT rc;
  GetClientRect(hwnd_, &rc);
  const int saved = SaveDC(dc);
  if (font_) SelectObject(dc, font_);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, text_colour_);
  UINT format = DT_NOPREFIX | DT_EDITCONTROL;
  format |= (t_.style & kStyleMultiline) ? DT_WORDBREAK : DT_SINGLELINE;
  if (t_.style & kStyleCenter) format |= DT_CENTER;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rc, format);
  RestoreDC(dc, saved);
  EndPaint(hwnd_, &ps);
}

}  // namespace vantor::platform::ui::win32
