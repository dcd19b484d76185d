/*
 * Turns sizes, rectangles and pictures meant for 96 dpi into those for another resolution.
 * ScaleForDpi holds the one rounding rule, and the other two functions take their lengths from it,
 * so a picture and a rectangle of equal size stay equal. No state is kept between calls.
 */
#include "platform/ui/dpi_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace vantor::platform::ui {

int ScaleForDpi(int pixels, int dpi) {
  if (dpi <= 0 || dpi == kBaseDpi) return pixels;
  // Works on the magnitude, in 64 bits, so that a negative size mirrors its positive twin: 5 at
  // 144 dpi is (720 + 48) / 96 = 8, and -5 gives -8.
  const long long scaled = static_cast<long long>(std::llabs(pixels)) * dpi;
  const int rounded = static_cast<int>((scaled + kBaseDpi / 2) / kBaseDpi);
  return pixels < 0 ? -rounded : rounded;
}

Rect ScaleRectForDpi(const Rect& rect, int dpi) {
  const int left = ScaleForDpi(rect.left, dpi), top = ScaleForDpi(rect.top, dpi);
  // The right edge follows from the scaled width: 1 to 6 at 144 dpi becomes 2 to 10, though 6
  // alone would scale to 9.
  return {left, top, left + ScaleForDpi(rect.Width(), dpi), top + ScaleForDpi(rect.Height(), dpi)};
}

Bitmap ScaleBitmapForDpi(const Bitmap& bitmap, int dpi) {
  Bitmap out;
  out.bits_per_pixel = bitmap.bits_per_pixel;
  out.solid = bitmap.solid;
  out.width = ScaleForDpi(bitmap.width, dpi);
  out.height = ScaleForDpi(bitmap.height, dpi);
  if (bitmap.pixels.empty() || bitmap.width <= 0 || bitmap.height <= 0 || out.width <= 0 ||
      out.height <= 0)
    return out;
  if (out.width == bitmap.width && out.height == bitmap.height) {
    out.pixels = bitmap.pixels;
    return out;
  }
  out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
  // The source position of a target pixel's centre, clamped to the outer pixel centres.
  auto source = [](int i, int from, int to, int& i0, int& i1, double& f) {
    // Going from 2 pixels to 3, the positions are -0.17, 0.5 and 1.17, clamped to 0, 0.5 and 1.
    const double s = (i + 0.5) * from / to - 0.5;
    const double c = std::clamp(s, 0.0, static_cast<double>(from - 1));
    i0 = static_cast<int>(c);
    i1 = std::min(i0 + 1, from - 1);
    f = c - i0;
  };
  for (int y = 0; y < out.height; ++y) {
    int y0, y1;
    double fy;
    source(y, bitmap.height, out.height, y0, y1, fy);
    for (int x = 0; x < out.width; ++x) {
      int x0, x1;
      double fx;
      source(x, bitmap.width, out.width, x0, x1, fx);
      const std::uint32_t p00 = bitmap.At(x0, y0), p10 = bitmap.At(x1, y0);
      const std::uint32_t p01 = bitmap.At(x0, y1), p11 = bitmap.At(x1, y1);
      std::uint32_t p = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        auto channel = [shift](std::uint32_t v) {
          return static_cast<double>((v >> shift) & 0xFF);
        };
        const double top = channel(p00) + (channel(p10) - channel(p00)) * fx;
        const double bottom = channel(p01) + (channel(p11) - channel(p01)) * fx;
        const double v = top + (bottom - top) * fy;
        // A weighted mean of bytes stays within 0 to 255, so no channel spills into its neighbour.
        p |= static_cast<std::uint32_t>(std::lround(v)) << shift;
      }
      out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) +
                 static_cast<std::size_t>(x)] = p;
    }
  }
  return out;
}

}  // namespace vantor::platform::ui
