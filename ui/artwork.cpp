#include "ui/artwork.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace vantor::ui {
namespace {

using platform::ui::Bitmap;
using platform::ui::Colour;

struct Rgb8 {
  int r, g, b;
};

// A small painter: shapes given by a distance function (negative inside), filled with 4 × 4
// samples per pixel for smooth edges, inside their bounding box only.
class Canvas {
 public:
  Canvas(int w, int h, Rgb8 fill) : w_(w), h_(h), px_(static_cast<std::size_t>(w * h)) {
    std::fill(px_.begin(), px_.end(), fill);
  }

  void Shape(double x0, double y0, double x1, double y1, Rgb8 c,
             const std::function<double(double, double)>& dist) {
    const int ix0 = std::max(0, static_cast<int>(std::floor(x0)) - 1);
    const int iy0 = std::max(0, static_cast<int>(std::floor(y0)) - 1);
    const int ix1 = std::min(w_, static_cast<int>(std::ceil(x1)) + 1);
    const int iy1 = std::min(h_, static_cast<int>(std::ceil(y1)) + 1);
    for (int y = iy0; y < iy1; ++y) {
      for (int x = ix0; x < ix1; ++x) {
        // Well inside or outside (the distances are Euclidean): no need to sample the edge.
        const double centre = dist(x + 0.5, y + 0.5);
        if (centre > 0.75) continue;
        if (centre < -0.75) {
          Blend(x, y, c, 1.0);
          continue;
        }
        int inside = 0;
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx)
            if (dist(x + (sx + 0.5) / 4.0, y + (sy + 0.5) / 4.0) <= 0) ++inside;
        if (inside) Blend(x, y, c, inside / 16.0);
      }
    }
  }

  void RoundRect(double x0, double y0, double x1, double y1, double r, Rgb8 c) {
    Shape(x0, y0, x1, y1, c, [=](double x, double y) {
      const double cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
      return std::hypot(x - cx, y - cy) - r;
    });
  }
  void Circle(double cx, double cy, double r, Rgb8 c) {
    Shape(cx - r, cy - r, cx + r, cy + r, c,
          [=](double x, double y) { return std::hypot(x - cx, y - cy) - r; });
  }
  // A thick line with round ends.
  void Line(double ax, double ay, double bx, double by, double width, Rgb8 c) {
    const double r = width / 2;
    Shape(std::min(ax, bx) - r, std::min(ay, by) - r, std::max(ax, bx) + r, std::max(ay, by) + r, c,
          [=](double x, double y) {
            const double dx = bx - ax, dy = by - ay;
            const double len2 = dx * dx + dy * dy;
            double t = len2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / len2 : 0;
            t = std::clamp(t, 0.0, 1.0);
            return std::hypot(x - (ax + t * dx), y - (ay + t * dy)) - r;
          });
  }
  // A cubic curve drawn as short thick segments.
  void Curve(double ax, double ay, double b1x, double b1y, double b2x, double b2y, double bx,
             double by, double width, Rgb8 c) {
    double px = ax, py = ay;
    for (int i = 1; i <= 24; ++i) {
      const double t = i / 24.0, u = 1 - t;
      const double x = u * u * u * ax + 3 * u * u * t * b1x + 3 * u * t * t * b2x + t * t * t * bx;
      const double y = u * u * u * ay + 3 * u * u * t * b1y + 3 * u * t * t * b2y + t * t * t * by;
      Line(px, py, x, y, width, c);
      px = x;
      py = y;
    }
  }

  Bitmap ToBitmap(int bpp) const {
    Bitmap b{w_, h_, bpp, {}, std::nullopt};
    b.pixels.reserve(px_.size());
    for (const Rgb8& p : px_)
      b.pixels.push_back(static_cast<std::uint32_t>((p.r << 16) | (p.g << 8) | p.b));
    return b;
  }

 private:
  void Blend(int x, int y, Rgb8 c, double a) {
    Rgb8& p = px_[static_cast<std::size_t>(y * w_ + x)];
    p.r = static_cast<int>(std::lround(p.r + (c.r - p.r) * a));
    p.g = static_cast<int>(std::lround(p.g + (c.g - p.g) * a));
    p.b = static_cast<int>(std::lround(p.b + (c.b - p.b) * a));
  }

  int w_, h_;
  std::vector<Rgb8> px_;
};

constexpr Rgb8 kBack{28, 29, 34};
constexpr Rgb8 kCase{196, 198, 206};
constexpr Rgb8 kCaseDark{128, 131, 142};
constexpr Rgb8 kScreen{34, 58, 98};
constexpr Rgb8 kScreenGlow{62, 104, 160};
constexpr Rgb8 kCable{150, 152, 160};
constexpr Rgb8 kPad{92, 95, 106};
constexpr Rgb8 kPadEdge{150, 153, 165};
constexpr Rgb8 kKey{48, 50, 58};
constexpr Rgb8 kGreen{40, 210, 70};

// Draws the whole picture onto a canvas whose drawing space is 245 × 294, scaled by `s`.
void DrawScene(Canvas& cv, double s, bool mark_a_key) {
  auto S = [s](double v) { return v * s; };
  // Desktop computer: monitor with its screen, neck and foot, and a tower at its side.
  cv.RoundRect(S(38), S(22), S(186), S(120), S(7), kCase);
  cv.RoundRect(S(46), S(30), S(178), S(108), S(3), kScreen);
  cv.Line(S(58), S(44), S(100), S(44), S(4), kScreenGlow);
  cv.Line(S(58), S(54), S(130), S(54), S(4), kScreenGlow);
  cv.Line(S(58), S(64), S(116), S(64), S(4), kScreenGlow);
  cv.RoundRect(S(100), S(120), S(124), S(138), S(2), kCaseDark);
  cv.RoundRect(S(76), S(136), S(148), S(146), S(4), kCase);
  cv.RoundRect(S(194), S(50), S(228), S(146), S(5), kCase);
  cv.RoundRect(S(200), S(60), S(222), S(66), S(2), kCaseDark);
  cv.RoundRect(S(200), S(72), S(222), S(78), S(2), kCaseDark);
  cv.Circle(S(211), S(128), S(5), kCaseDark);
  // The cable: out of the tower's foot, down and round to the top of the controller.
  cv.Curve(S(211), S(146), S(211), S(182), S(122), S(160), S(122), S(196), S(5), kCable);
  cv.RoundRect(S(116), S(192), S(128), S(204), S(2), kCaseDark);
  // The controller: body with two grips.
  cv.Circle(S(70), S(248), S(34), kPadEdge);
  cv.Circle(S(175), S(248), S(34), kPadEdge);
  cv.RoundRect(S(48), S(202), S(197), S(256), S(24), kPadEdge);
  cv.Circle(S(70), S(248), S(31), kPad);
  cv.Circle(S(175), S(248), S(31), kPad);
  cv.RoundRect(S(51), S(205), S(194), S(253), S(21), kPad);
  // Direction pad.
  cv.RoundRect(S(63), S(216), S(73), S(244), S(2), kKey);
  cv.RoundRect(S(54), S(225), S(82), S(235), S(2), kKey);
  // Two small middle keys.
  cv.RoundRect(S(104), S(226), S(116), S(231), S(2), kKey);
  cv.RoundRect(S(129), S(226), S(141), S(231), S(2), kKey);
  // Face keys in a diamond; the right-hand one is the A key.
  cv.Circle(S(176), S(217), S(6.5), kKey);
  cv.Circle(S(164), S(230), S(6.5), kKey);
  cv.Circle(S(176), S(243), S(6.5), kKey);
  if (mark_a_key) {
    cv.Circle(S(188), S(230), S(9.5), kGreen);
    cv.Circle(S(188), S(230), S(6.5), kGreen);
  } else {
    cv.Circle(S(188), S(230), S(6.5), kKey);
  }
  // Two sticks.
  cv.Circle(S(100), S(258), S(10), kKey);
  cv.Circle(S(145), S(258), S(10), kKey);
}

}  // namespace

Bitmap DrawControllerPicture(bool mark_a_key) {
  Canvas cv(245, 294, kBack);
  DrawScene(cv, 1.0, mark_a_key);
  return cv.ToBitmap(24);
}

Bitmap DrawBackground() {
  // One colour: kept as that colour rather than 700,000 copies of it.
  return Bitmap{1048, 675, 24, {}, 0x001C1D22u};
}

Bitmap DrawIconImage(int px) {
  // The controller alone, fitted into the square: a drawing space of 160 × 160, scaled.
  const double s = px / 160.0;
  Canvas cv(px, px, kBack);
  auto S = [s](double v) { return v * s; };
  cv.Circle(S(42), S(104), S(36), kPadEdge);
  cv.Circle(S(118), S(104), S(36), kPadEdge);
  cv.RoundRect(S(12), S(40), S(148), S(112), S(30), kPadEdge);
  cv.RoundRect(S(30), S(62), S(42), S(94), S(3), kKey);
  cv.RoundRect(S(20), S(72), S(52), S(84), S(3), kKey);
  cv.Circle(S(122), S(78), S(12), kGreen);
  Bitmap b = cv.ToBitmap(32);
  for (std::uint32_t& p : b.pixels) p |= 0xFF000000u;  // opaque
  return b;
}

platform::ui::Icon DrawAppIcon() {
  platform::ui::Icon icon;
  struct Size {
    int px, bpp;
  };
  for (Size sz : {Size{48, 32}, Size{32, 32}, Size{32, 8}, Size{16, 32}, Size{16, 8}}) {
    Bitmap b = DrawIconImage(sz.px);
    if (sz.bpp == 8) {
      // A 3-3-2 palette picture.
      b.bits_per_pixel = 8;
      for (std::uint32_t& p : b.pixels) {
        const std::uint32_t r = (p >> 16) & 0xE0, g = (p >> 8) & 0xE0, bl = p & 0xC0;
        p = (r << 16) | (g << 8) | bl;
      }
    }
    icon.images.push_back(std::move(b));
  }
  return icon;
}

}  // namespace vantor::ui
