#include "ui/artwork.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace vantor::ui {
namespace {

using platform::ui::Bitmap;
using platform::ui::Colour;

struct Rgb8 {
  int r, g, b;
};

// A small painter: shapes given by a distance function (negative inside), filled with 4 × 4
// samples per pixel for smooth edges, inside their bounding box only.
// The length of (dx, dy). std::hypot also guards against overflow, which these small drawings
// never reach, at several times the cost.
double Length(double dx, double dy) {
  return std::sqrt(dx * dx + dy * dy);
}

class Canvas {
 public:
  // An opaque canvas of one colour.
  Canvas(int w, int h, Rgb8 fill)
      : w_(w), h_(h), px_(static_cast<std::size_t>(w * h)), alpha_(px_.size(), 1.0) {
    std::fill(px_.begin(), px_.end(), fill);
  }
  // A transparent canvas: shapes drawn on it keep what they do not cover see-through.
  Canvas(int w, int h) : w_(w), h_(h), px_(static_cast<std::size_t>(w * h)), alpha_(px_.size()) {}

  // `dist` is the signed distance of a point from the shape's edge (negative inside). A template
  // rather than std::function: it is called for every pixel of the box, and 16 times at edges.
  template <typename Distance>
  void Shape(double x0, double y0, double x1, double y1, Rgb8 c, const Distance& dist) {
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
      return Length(x - cx, y - cy) - r;
    });
  }
  void Circle(double cx, double cy, double r, Rgb8 c) {
    Shape(cx - r, cy - r, cx + r, cy + r, c,
          [=](double x, double y) { return Length(x - cx, y - cy) - r; });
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
            return Length(x - (ax + t * dx), y - (ay + t * dy)) - r;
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

  // The pixels as 0x00RRGGBB, or with `bpp` 32 as 0xAARRGGBB (a fully transparent pixel is 0).
  Bitmap ToBitmap(int bpp) const {
    Bitmap b{w_, h_, bpp, {}, std::nullopt};
    b.pixels.reserve(px_.size());
    for (std::size_t i = 0; i < px_.size(); ++i) {
      const Rgb8& p = px_[i];
      const auto a = static_cast<std::uint32_t>(std::lround(alpha_[i] * 255));
      std::uint32_t v = static_cast<std::uint32_t>((p.r << 16) | (p.g << 8) | p.b);
      if (bpp == 32) v = a == 0 ? 0 : (a << 24) | v;
      b.pixels.push_back(v);
    }
    return b;
  }

 private:
  // A colour channel of 0 to 255 rounded to the nearest whole value (halves up, as std::lround
  // does for these non-negative values, without its call).
  static int Round(double channel) { return static_cast<int>(channel + 0.5); }

  // Paints colour `c` with coverage `a` over the pixel (the "over" operator, straight alpha).
  void Blend(int x, int y, Rgb8 c, double a) {
    const std::size_t i = static_cast<std::size_t>(y * w_ + x);
    Rgb8& p = px_[i];
    double& under = alpha_[i];
    if (under >= 1.0) {
      p.r = Round(p.r + (c.r - p.r) * a);
      p.g = Round(p.g + (c.g - p.g) * a);
      p.b = Round(p.b + (c.b - p.b) * a);
      return;
    }
    const double kept = under * (1 - a), out = a + kept;
    if (out <= 0) return;
    p.r = Round((c.r * a + p.r * kept) / out);
    p.g = Round((c.g * a + p.g * kept) / out);
    p.b = Round((c.b * a + p.b * kept) / out);
    under = out;
  }

  int w_, h_;
  std::vector<Rgb8> px_;
  std::vector<double> alpha_;  // coverage of each pixel, 0 to 1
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

// The icon: the controller alone, seen from the front, on a transparent square. Its drawing space
// is 160 × 160 with the theme's margin of 1/16 of the size on every side (1 px at 16 px). The
// body is light inside a dark outline, so it stands out on dark and on light panels alike; the
// direction pad, the green A key and one dark face key are large enough to stay apart at 16 px.
constexpr double kIconSpace = 160;
constexpr Rgb8 kIconOutline{28, 29, 34};
constexpr Rgb8 kIconBody{200, 203, 212};

struct IconShape {
  enum Kind { kCircle, kRoundRect } kind;
  double x0, y0, x1, y1, r;  // a circle: centre x0, y0 and radius r
  Rgb8 colour;
};

// The shapes in drawing order for an icon of `px` pixels: the outline is one pixel wide at the
// small sizes and 4 units (1/40 of the size) from 40 px up.
std::vector<IconShape> IconShapes(int px, IconVariant variant) {
  const double w = std::max(kIconSpace / px, 4.0);
  std::vector<IconShape> shapes;
  // The silhouette: the body with its two grips, once grown by the outline and once filled.
  for (const auto& [grow, colour] : {std::pair{0.0, kIconOutline}, std::pair{-w, kIconBody}}) {
    shapes.push_back({IconShape::kCircle, 42, 90, 0, 0, 30 + grow, colour});
    shapes.push_back({IconShape::kCircle, 118, 90, 0, 0, 30 + grow, colour});
    shapes.push_back(
        {IconShape::kRoundRect, 10 - grow, 40 - grow, 150 + grow, 102 + grow, 30 + grow, colour});
  }
  // The direction pad, and the face keys: the A key green, the key left of it dark. The pad's
  // arms lie on one row and one column of pixels at 16 px.
  shapes.push_back({IconShape::kRoundRect, 27, 59, 63, 71, 2, kKey});
  shapes.push_back({IconShape::kRoundRect, 39, 47, 51, 83, 2, kKey});
  shapes.push_back({IconShape::kCircle, 120, 60, 0, 0, 12, kGreen});
  shapes.push_back({IconShape::kCircle, 98, 78, 0, 0, 10, kKey});
  if (variant == IconVariant::kStation) {
    // The station's badge over the right grip, inside the margin: a dark square holding four
    // tiles in two rows, three green (passed) and one light (waiting), as the window's grid.
    shapes.push_back({IconShape::kRoundRect, 86, 86, 150, 150, 8, kIconOutline});
    constexpr double kTile = 24, kFirst = 92, kStep = 28;
    for (int i = 0; i < 4; ++i) {
      const double x = kFirst + (i % 2) * kStep, y = kFirst + (i / 2) * kStep;
      shapes.push_back(
          {IconShape::kRoundRect, x, y, x + kTile, y + kTile, 3, i == 3 ? kIconBody : kGreen});
    }
  }
  return shapes;
}

}  // namespace

Bitmap DrawControllerPicture(bool mark_a_key, double scale) {
  Canvas cv(static_cast<int>(std::lround(245 * scale)), static_cast<int>(std::lround(294 * scale)),
            kBack);
  DrawScene(cv, scale, mark_a_key);
  Bitmap b = cv.ToBitmap(24);
  b.redraw = [mark_a_key](double s) { return DrawControllerPicture(mark_a_key, s); };
  return b;
}

Bitmap DrawBackground() {
  // One colour: kept as that colour rather than 700,000 copies of it.
  return Bitmap{1048, 675, 24, {}, 0x001C1D22u};
}

Bitmap DrawIconImage(int px, IconVariant variant) {
  Canvas cv(px, px);
  for (const IconShape& shape : IconShapes(px, variant)) {
    const double s = px / kIconSpace;
    switch (shape.kind) {
      case IconShape::kCircle:
        cv.Circle(shape.x0 * s, shape.y0 * s, shape.r * s, shape.colour);
        break;
      case IconShape::kRoundRect:
        cv.RoundRect(shape.x0 * s, shape.y0 * s, shape.x1 * s, shape.y1 * s, shape.r * s,
                     shape.colour);
        break;
    }
  }
  Bitmap b = cv.ToBitmap(32);
  b.redraw = [px, variant](double s) {
    return DrawIconImage(static_cast<int>(std::lround(px * s)), variant);
  };
  return b;
}

std::string DrawIconSvg(IconVariant variant) {
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
      "viewBox=\"0 0 160 160\">\n";
  char line[200];
  // The scalable icon is drawn as at 256 px, the largest size of the theme's PNGs.
  for (const IconShape& shape : IconShapes(256, variant)) {
    const Rgb8 c = shape.colour;
    if (shape.kind == IconShape::kCircle) {
      std::snprintf(line, sizeof line,
                    "  <circle cx=\"%g\" cy=\"%g\" r=\"%g\" fill=\"#%02x%02x%02x\"/>\n", shape.x0,
                    shape.y0, shape.r, c.r, c.g, c.b);
    } else {
      std::snprintf(line, sizeof line,
                    "  <rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" rx=\"%g\" "
                    "fill=\"#%02x%02x%02x\"/>\n",
                    shape.x0, shape.y0, shape.x1 - shape.x0, shape.y1 - shape.y0, shape.r, c.r, c.g,
                    c.b);
    }
    svg += line;
  }
  svg += "</svg>\n";
  return svg;
}

platform::ui::Icon DrawAppIcon(IconVariant variant) {
  platform::ui::Icon icon;
  struct Size {
    int px, bpp;
  };
  for (Size sz : {Size{48, 32}, Size{32, 32}, Size{32, 8}, Size{16, 32}, Size{16, 8}}) {
    Bitmap b = DrawIconImage(sz.px, variant);
    if (sz.bpp == 8) {
      b.bits_per_pixel = 8;
      b.redraw = nullptr;
      // A 3-3-2 palette picture; a pixel less than half covered is left out (alpha 0), the others
      // are whole (alpha 0xFF), as the icon file's one-bit mask can hold it.
      for (std::uint32_t& p : b.pixels) {
        const std::uint32_t r = (p >> 16) & 0xE0, g = (p >> 8) & 0xE0, bl = p & 0xC0;
        p = (p >> 24) < 0x80 ? 0 : 0xFF000000u | (r << 16) | (g << 8) | bl;
      }
    }
    icon.images.push_back(std::move(b));
  }
  return icon;
}

}  // namespace vantor::ui
