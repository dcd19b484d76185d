// Checks the screenshots of the GTK demo window by their pixels: the dark background, the white
// instructions, the pictures before and after the controller arrives, and the classic progress
// bar (a one-pixel frame, the face colour, a fill in the highlight colour) filling up. Usage:
// vantor_gui_check DIR (holding start.png, mid.png, done.png, removed.png).
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

namespace {

struct Image {
  cairo_surface_t* surface = nullptr;
  int width = 0, height = 0;
  // Dialog-unit scale of this capture (the client area is 444 × 417 dialog units).
  double ux = 1, uy = 1;

  // The pixel size of the dialog's base units (the client area is 444 × 4 by 417 × 8 of them).
  int BaseX() const { return static_cast<int>(std::lround(width * 4.0 / 444)); }
  int BaseY() const { return static_cast<int>(std::lround(height * 8.0 / 417)); }

  std::uint32_t At(int x, int y) const {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xFFFFFFu;
  }
  // Pixels inside a rectangle given in pixels that satisfy `test`.
  int CountPixels(int x0, int y0, int w, int h, bool (*test)(int, int, int)) const {
    int n = 0;
    for (int j = y0; j < y0 + h && j < height; ++j)
      for (int i = x0; i < x0 + w && i < width; ++i) {
        const std::uint32_t p = At(i, j);
        if (test(static_cast<int>(p >> 16), static_cast<int>((p >> 8) & 0xFF),
                 static_cast<int>(p & 0xFF)))
          ++n;
      }
    return n;
  }
  // Pixels inside a rectangle given in dialog units that satisfy `test`.
  int Count(int x, int y, int cx, int cy, const std::function<bool(int, int, int)>& test) const {
    int n = 0;
    const int x0 = static_cast<int>(x * ux), y0 = static_cast<int>(y * uy);
    const int x1 = static_cast<int>((x + cx) * ux), y1 = static_cast<int>((y + cy) * uy);
    for (int j = y0; j < y1 && j < height; ++j)
      for (int i = x0; i < x1 && i < width; ++i) {
        const std::uint32_t p = At(i, j);
        if (test(static_cast<int>(p >> 16), static_cast<int>((p >> 8) & 0xFF),
                 static_cast<int>(p & 0xFF)))
          ++n;
      }
    return n;
  }
};

bool Load(const std::string& path, Image& img) {
  img.surface = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(img.surface) != CAIRO_STATUS_SUCCESS) {
    std::printf("FAIL cannot read %s\n", path.c_str());
    return false;
  }
  img.width = cairo_image_surface_get_width(img.surface);
  img.height = cairo_image_surface_get_height(img.surface);
  img.ux = img.width / 444.0;
  img.uy = img.height / 417.0;
  return true;
}

int failures = 0;
void Expect(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++failures;
}

bool White(int r, int g, int b) {
  return r > 230 && g > 230 && b > 230;
}
bool Background(int r, int g, int b) {
  return r == 28 && g == 29 && b == 34;
}
bool MarkGreen(int r, int g, int b) {
  return g > 180 && r < 90 && b < 110;
}
bool BarFill(int r, int g, int b) {
  return r == 0 && g == 120 && b == 215;
}
bool Face(int r, int g, int b) {
  return r == 240 && g == 240 && b == 240;
}
bool DarkFrame(int r, int g, int b) {
  return r == g && g == b && r <= 100;
}

// Instructions box, picture (with its real size of 245 × 294 pixels, about 163 × 181 units),
// percentage box and progress bar, in dialog units.
int InfoWhite(const Image& i) {
  return i.Count(116, 241, 199, 88, White);
}
int PictureGreen(const Image& i) {
  return i.Count(130, 64, 170, 190, MarkGreen);
}
int PercentWhite(const Image& i) {
  return i.Count(172, 337, 68, 14, White);
}
int BarPixels(const Image& i) {
  return i.Count(28, 367, 383, 11, BarFill);
}

// Dialog units in pixels, rounded to the nearest pixel as the dialog manager rounds them.
int Px(int units, int base, int per) {
  return (units * base + per / 2) / per;
}

// The progress bar in pixels, placed as the window places it (28, 367, 383 × 11 units).
struct Box {
  int x, y, w, h;
};
Box BarBox(const Image& i) {
  return {Px(28, i.BaseX(), 4), Px(367, i.BaseY(), 8), Px(383, i.BaseX(), 4), Px(11, i.BaseY(), 8)};
}
// Pixels on the ring `inset` pixels inside the box that satisfy `test`, and the ring's length.
std::pair<int, int> Ring(const Image& i, Box b, int inset, bool (*test)(int, int, int)) {
  int hits = 0, total = 0;
  const int x0 = b.x + inset, y0 = b.y + inset, x1 = b.x + b.w - 1 - inset,
            y1 = b.y + b.h - 1 - inset;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      if (x != x0 && x != x1 && y != y0 && y != y1) continue;
      const std::uint32_t p = i.At(x, y);
      ++total;
      if (test(static_cast<int>(p >> 16), static_cast<int>((p >> 8) & 0xFF),
               static_cast<int>(p & 0xFF)))
        ++hits;
    }
  return {hits, total};
}
// Pixels inside the frame and its margin that satisfy `test`, and the area there.
std::pair<int, int> Inner(const Image& i, bool (*test)(int, int, int)) {
  const Box b = BarBox(i);
  return {i.CountPixels(b.x + 2, b.y + 2, b.w - 4, b.h - 4, test), (b.w - 4) * (b.h - 4)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  Image start, mid, done, removed;
  if (!Load(dir + "/start.png", start) || !Load(dir + "/mid.png", mid) ||
      !Load(dir + "/done.png", done) || !Load(dir + "/removed.png", removed))
    return 1;

  std::printf("window client area %d x %d pixels\n", start.width, start.height);
  Expect(start.width > 444 && start.height > 417, "client area larger than the dialog units");
  // The background colour over the window, corners and edges included.
  const int corners = start.Count(0, 0, 10, 10, Background);
  Expect(corners == static_cast<int>(10 * start.ux) * static_cast<int>(10 * start.uy),
         "top left corner in RGB(28, 29, 34)");
  Expect(start.Count(0, 400, 444, 17, Background) > 0.95 * 444 * start.ux * 17 * start.uy,
         "bottom strip in RGB(28, 29, 34)");
  Expect(InfoWhite(start) > 400,
         "white instruction text (" + std::to_string(InfoWhite(start)) + " white pixels)");
  Expect(PictureGreen(start) > 100, "disconnected picture with the green A key at start");
  Expect(BarPixels(start) == 0, "empty progress bar at start");
  for (const Image* i : {&start, &mid, &done}) {
    const auto [frame, ring] = Ring(*i, BarBox(*i), 0, DarkFrame);
    Expect(frame == ring, "one-pixel dark frame round the progress bar (" + std::to_string(frame) +
                              " of " + std::to_string(ring) + ")");
    const auto [margin, inner] = Ring(*i, BarBox(*i), 1, Face);
    Expect(margin == inner, "face-coloured margin inside the frame (" + std::to_string(margin) +
                                " of " + std::to_string(inner) + ")");
  }
  const auto [face, inside] = Inner(start, Face);
  Expect(face == inside, "empty bar all face colour inside its frame");
  Expect(PercentWhite(start) == 0, "no percentage at start");

  Expect(PictureGreen(mid) == 0, "connected picture (no green mark) during the upgrade");
  Expect(BarPixels(mid) > 0,
         "progress bar partly filled mid-transfer (" + std::to_string(BarPixels(mid)) + " pixels)");
  {
    // One solid block from the left edge of the inner area.
    const Box b = BarBox(mid);
    const auto [filled, area] = Inner(mid, BarFill);
    const int rows = b.h - 4, width = filled / std::max(1, rows);
    const int block = mid.CountPixels(b.x + 2, b.y + 2, width, rows, BarFill);
    Expect(filled > 0 && filled < area && block == width * rows && block == filled,
           "mid-transfer fill one block from the left (" + std::to_string(filled) + " pixels)");
  }
  Expect(PercentWhite(mid) > 20, "white percentage mid-transfer");
  Expect(InfoWhite(mid) > 200, "white updating text mid-transfer");

  Expect(BarPixels(done) > BarPixels(mid),
         "progress bar fill grew (" + std::to_string(BarPixels(done)) + " pixels)");
  const auto [filled, area] = Inner(done, BarFill);
  Expect(filled == area, "progress bar full after success, in RGB(0, 120, 215) (" +
                             std::to_string(filled) + " of " + std::to_string(area) + ")");
  Expect(PercentWhite(done) > 20, "white success text in the percentage box");
  Expect(InfoWhite(done) > 400, "white success message");
  Expect(PictureGreen(done) == 0, "connected picture after success");

  Expect(PictureGreen(removed) > 100, "disconnected picture again after removal");
  Expect(PercentWhite(removed) == 0, "percentage hidden after removal");
  Expect(InfoWhite(removed) > 400, "instructions back after removal");

  for (Image* i : {&start, &mid, &done, &removed}) cairo_surface_destroy(i->surface);
  std::printf("%s\n", failures ? "screenshots FAILED" : "screenshots ok");
  return failures ? 1 : 0;
}
