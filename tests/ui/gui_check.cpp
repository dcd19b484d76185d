// Checks the screenshots of the demo window by their pixels: the dark background, the white
// instructions, the pictures before and after the controller arrives, and the classic progress
// bar (a one-pixel frame, the face colour, a fill in the highlight colour) filling up.
//
// Usage: vantor_gui_check DIR [--bmp] [--bar R,G,B] [--about] [--shares P,I,T] [--dpi N --lines L]
//   DIR holds start, mid, done and removed as PNG files (the GTK window, read with cairo) or, with
//   --bmp, as 24-bit BMP files (the Win32 window). --bar gives the highlight colour the bar fills
//   in (Wine's default colour scheme has its own); without it, Windows' RGB(0, 120, 215).
//   --about also checks about: the About box with the application icon.
//   --shares gives the picture's width and the instructions' height in per cent of the client
//   area's width and height, as measured at 96 dpi: at any display scaling the start screen shows
//   them within T per cent of these (the window the same, only larger).
//   --dpi gives the resolution the Win32 window was laid out at: each rectangle is its pixel
//   rectangle at 96 dpi (base units from the client area's size at 96 dpi) times N / 96, position
//   and size each rounded on their own. It also checks that the texts fit their controls: the
//   instructions in L lines clear of their box's right and bottom edges, the About box's two lines
//   of text each one line clear of its control's edges, and the OK button's caption clear of its
//   focus frame.
#ifdef VANTOR_GUI_CHECK_PNG
#include <cairo.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Image {
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, rows top to bottom
  int width = 0, height = 0;
  // Dialog-unit scale of this capture (the client area is 444 × 417 dialog units).
  double ux = 1, uy = 1;

  std::uint32_t At(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
  // The pixel size of the dialog's base units (the client area is 444 × 4 by 417 × 8 of them),
  // at 96 dpi for a window laid out by --dpi.
  int BaseX() const { return BaseUnits(width, 444, 4); }
  int BaseY() const { return BaseUnits(height, 417, 8); }
  static int BaseUnits(int pixels, int units, int per);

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

std::uint32_t Le(const std::vector<unsigned char>& d, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | d[at + static_cast<std::size_t>(i)];
  return v;
}

// An uncompressed 24- or 32-bit BMP file, rows bottom-up or top-down.
bool LoadBmp(const std::string& path, Image& img) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
  if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return false;
  const std::uint32_t offset = Le(d, 10, 4);
  const auto w = static_cast<std::int32_t>(Le(d, 18, 4));
  const auto h = static_cast<std::int32_t>(Le(d, 22, 4));
  const std::uint32_t bpp = Le(d, 28, 2), compression = Le(d, 30, 4);
  const bool bottom_up = h > 0;
  const int height = bottom_up ? h : -h;
  if (w <= 0 || height <= 0 || (bpp != 24 && bpp != 32) || compression != 0) return false;
  const std::size_t stride = (static_cast<std::size_t>(w) * (bpp / 8) + 3) & ~std::size_t{3};
  if (d.size() < offset + stride * static_cast<std::size_t>(height)) return false;
  img.width = w;
  img.height = height;
  img.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    const std::size_t row =
        offset + stride * static_cast<std::size_t>(bottom_up ? height - 1 - y : y);
    for (int x = 0; x < w; ++x) {
      const std::size_t p = row + static_cast<std::size_t>(x) * (bpp / 8);
      img.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                 static_cast<std::size_t>(x)] =
          (std::uint32_t{d[p + 2]} << 16) | (std::uint32_t{d[p + 1]} << 8) | d[p];
    }
  }
  return true;
}

#ifdef VANTOR_GUI_CHECK_PNG
bool LoadPng(const std::string& path, Image& img) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  const bool ok = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS;
  if (ok) {
    img.width = cairo_image_surface_get_width(s);
    img.height = cairo_image_surface_get_height(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    img.pixels.resize(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height));
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x)
        img.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(img.width) +
                   static_cast<std::size_t>(x)] =
            *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xFFFFFFu;
  }
  cairo_surface_destroy(s);
  return ok;
}
#endif

bool bmp_captures = false;
bool check_about = false;
int layout_dpi = 0;  // --dpi: the resolution the window was laid out at

// Pixels at 96 dpi as pixels at --dpi, halves rounded up as the window rounds them.
int AtDpi(int pixels) {
  return layout_dpi > 0 ? (pixels * layout_dpi + 48) / 96 : pixels;
}

int Image::BaseUnits(int pixels, int units, int per) {
  const double at_96 = layout_dpi > 0 ? pixels * 96.0 / layout_dpi : pixels;
  return static_cast<int>(std::lround(at_96 * per / units));
}

bool Load(const std::string& dir, const std::string& name, Image& img) {
  const std::string path = dir + "/" + name + (bmp_captures ? ".bmp" : ".png");
#ifdef VANTOR_GUI_CHECK_PNG
  const bool ok = bmp_captures ? LoadBmp(path, img) : LoadPng(path, img);
#else
  const bool ok = bmp_captures && LoadBmp(path, img);
#endif
  if (!ok) {
    std::printf("FAIL cannot read %s\n", path.c_str());
    return false;
  }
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
// The bar's fill: the highlight colour, Windows' RGB(0, 120, 215) or the one given with --bar
// (within a small margin: Wine's colour scheme).
int bar_colour[3] = {0, 120, 215};
bool BarFill(int r, int g, int b) {
  return std::abs(r - bar_colour[0]) <= 8 && std::abs(g - bar_colour[1]) <= 8 && std::abs(b - bar_colour[2]) <= 8;
}
bool Face(int r, int g, int b) {
  return r == 240 && g == 240 && b == 240;
}
bool DarkFrame(int r, int g, int b) {
  return r == g && g == b && r <= 100;
}
bool Grey(int r, int g, int b) {
  return r == g && g == b;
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
// The span, in pixels, of the columns (or rows) of a rectangle in dialog units that hold a pixel
// satisfying `test`: from the first such column to the last.
int Span(const Image& i, int x, int y, int cx, int cy, bool columns,
         const std::function<bool(int, int, int)>& test) {
  const int x0 = static_cast<int>(x * i.ux), y0 = static_cast<int>(y * i.uy);
  const int x1 = std::min(i.width, static_cast<int>((x + cx) * i.ux));
  const int y1 = std::min(i.height, static_cast<int>((y + cy) * i.uy));
  int first = -1, last = -1;
  for (int j = y0; j < y1; ++j)
    for (int k = x0; k < x1; ++k) {
      const std::uint32_t p = i.At(k, j);
      if (!test(static_cast<int>(p >> 16), static_cast<int>((p >> 8) & 0xFF),
                static_cast<int>(p & 0xFF)))
        continue;
      const int at = columns ? k : j;
      if (first < 0 || at < first) first = at;
      last = std::max(last, at);
    }
  return first < 0 ? 0 : last - first + 1;
}
// The picture's width in per cent of the client area's: what differs from the background between
// the path field and the instructions.
double PictureShare(const Image& i) {
  return 100.0 *
         Span(i, 100, 60, 244, 178, true,
              [](int r, int g, int b) { return !Background(r, g, b); }) /
         i.width;
}
// The instructions' height in per cent of the client area's: the rows with white text.
double InfoShare(const Image& i) {
  return 100.0 * Span(i, 116, 241, 199, 88, false, White) / i.height;
}
int BarPixels(const Image& i) {
  return i.Count(28, 367, 383, 11, BarFill);
}

// Dialog units in pixels, rounded to the nearest pixel as the dialog manager rounds them.
int Px(int units, int base, int per) {
  return (units * base + per / 2) / per;
}

struct Box {
  int x, y, w, h;
};
// A rectangle in dialog units in pixels, placed as the window places it, with base units bx, by.
Box UnitsBox(int x, int y, int cx, int cy, int bx, int by) {
  return {AtDpi(Px(x, bx, 4)), AtDpi(Px(y, by, 8)), AtDpi(Px(cx, bx, 4)), AtDpi(Px(cy, by, 8))};
}
// The progress bar in pixels (28, 367, 383 × 11 units).
Box BarBox(const Image& i) {
  return UnitsBox(28, 367, 383, 11, i.BaseX(), i.BaseY());
}

// Where the pixels inside a box that satisfy `test` lie: their bounding box and the bands of
// rows that hold them (a text's lines).
struct Ink {
  int left = -1, top = -1, right = -1, bottom = -1;
  int lines = 0;
};
Ink InkIn(const Image& i, Box b, bool (*test)(int, int, int)) {
  Ink ink;
  bool in_line = false;
  for (int y = b.y; y < b.y + b.h && y < i.height; ++y) {
    bool row = false;
    for (int x = b.x; x < b.x + b.w && x < i.width; ++x) {
      const std::uint32_t p = i.At(x, y);
      if (!test(static_cast<int>(p >> 16), static_cast<int>((p >> 8) & 0xFF),
                static_cast<int>(p & 0xFF)))
        continue;
      row = true;
      if (ink.left < 0 || x < ink.left) ink.left = x;
      ink.right = std::max(ink.right, x);
    }
    if (row) {
      if (ink.top < 0) ink.top = y;
      ink.bottom = y;
      if (!in_line) ++ink.lines;
    }
    in_line = row;
  }
  return ink;
}
// The ink is there and clear of the box's right and bottom edges (text cut by its control
// reaches them), and of the left and top edges too when `all_sides`.
bool Clear(const Ink& ink, Box b, bool all_sides) {
  return ink.lines > 0 && ink.right < b.x + b.w - 1 && ink.bottom < b.y + b.h - 1 &&
         (!all_sides || (ink.left > b.x && ink.top > b.y));
}
std::string Describe(const Ink& ink, Box b) {
  return "ink " + std::to_string(ink.left) + ".." + std::to_string(ink.right) + " x " +
         std::to_string(ink.top) + ".." + std::to_string(ink.bottom) + " in " +
         std::to_string(ink.lines) + " line(s), box " + std::to_string(b.x) + ".." +
         std::to_string(b.x + b.w - 1) + " x " + std::to_string(b.y) + ".." +
         std::to_string(b.y + b.h - 1);
}
bool Dark(int r, int g, int b) {
  return r < 100 && g < 100 && b < 100;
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
// The fill area of the bar: inside the frame and, in the GTK window's drawing, a face-coloured
// margin; the system's own bar (Win32) fills right up to its frame.
int InnerInset() {
  return bmp_captures ? 1 : 2;
}
// Pixels of the fill area that satisfy `test`, and its size.
std::pair<int, int> Inner(const Image& i, bool (*test)(int, int, int)) {
  const Box b = BarBox(i);
  const int k = InnerInset();
  return {i.CountPixels(b.x + k, b.y + k, b.w - 2 * k, b.h - 2 * k, test),
          (b.w - 2 * k) * (b.h - 2 * k)};
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  double want_picture = 0, want_info = 0, tolerance = 0;
  int want_lines = 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--bmp")) {
      bmp_captures = true;
    } else if (!std::strcmp(argv[i], "--about")) {
      check_about = true;
    } else if (!std::strcmp(argv[i], "--bar") && i + 1 < argc &&
               std::sscanf(argv[++i], "%d,%d,%d", &bar_colour[0], &bar_colour[1], &bar_colour[2]) == 3) {
    } else if (!std::strcmp(argv[i], "--shares") && i + 1 < argc &&
               std::sscanf(argv[++i], "%lf,%lf,%lf", &want_picture, &want_info, &tolerance) == 3) {
    } else if (!std::strcmp(argv[i], "--dpi") && i + 1 < argc &&
               std::sscanf(argv[++i], "%d", &layout_dpi) == 1 && layout_dpi > 0) {
    } else if (!std::strcmp(argv[i], "--lines") && i + 1 < argc &&
               std::sscanf(argv[++i], "%d", &want_lines) == 1) {
    } else if (dir.empty() && argv[i][0] != '-') {
      dir = argv[i];
    } else {
      dir.clear();
      break;
    }
  }
  if (dir.empty()) {
    std::fprintf(stderr,
                 "usage: %s DIR [--bmp] [--bar R,G,B] [--about] [--shares P,I,T] "
                 "[--dpi N --lines L]\n",
                 argv[0]);
    return 2;
  }
  Image start, mid, done, removed;
  if (!Load(dir, "start", start) || !Load(dir, "mid", mid) || !Load(dir, "done", done) ||
      !Load(dir, "removed", removed))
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
  {
    const double picture = PictureShare(start), info = InfoShare(start);
    std::printf(
        "picture width %.1f %% of the client width, instructions height %.1f %% of its "
        "height\n",
        picture, info);
    auto near = [&](double got, double want) {
      return std::abs(got - want) <= tolerance / 100 * want;
    };
    if (want_picture > 0)
      Expect(near(picture, want_picture), "picture width share " + std::to_string(picture) +
                                              " % within " + std::to_string(tolerance) + " % of " +
                                              std::to_string(want_picture));
    if (want_info > 0)
      Expect(near(info, want_info), "instructions height share " + std::to_string(info) +
                                        " % within " + std::to_string(tolerance) + " % of " +
                                        std::to_string(want_info));
  }
  if (layout_dpi > 0) {
    // The instructions wrap into the lines they have at 96 dpi, inside their box.
    const Box box = UnitsBox(116, 241, 199, 88, start.BaseX(), start.BaseY());
    const Ink ink = InkIn(start, box, White);
    Expect(ink.lines == want_lines && Clear(ink, box, false),
           "instructions in " + std::to_string(want_lines) + " lines inside their box (" +
               Describe(ink, box) + ")");
  }
  for (const Image* i : {&start, &mid, &done}) {
    // The system's bar (Win32) draws its frame in a grey of its colour scheme.
    const auto [frame, ring] = Ring(*i, BarBox(*i), 0, bmp_captures ? Grey : DarkFrame);
    Expect(frame == ring, "one-pixel grey frame round the progress bar (" + std::to_string(frame) +
                              " of " + std::to_string(ring) + ")");
    if (!bmp_captures) {
      const auto [margin, inner] = Ring(*i, BarBox(*i), 1, Face);
      Expect(margin == inner, "face-coloured margin inside the frame (" + std::to_string(margin) +
                                  " of " + std::to_string(inner) + ")");
    }
  }
  if (!bmp_captures) {
    const auto [face, inside] = Inner(start, Face);
    Expect(face == inside, "empty bar all face colour inside its frame");
  }
  Expect(PercentWhite(start) == 0, "no percentage at start");

  Expect(PictureGreen(mid) == 0, "connected picture (no green mark) during the upgrade");
  Expect(BarPixels(mid) > 0,
         "progress bar partly filled mid-transfer (" + std::to_string(BarPixels(mid)) + " pixels)");
  {
    // One solid block from the left edge of the inner area.
    const Box b = BarBox(mid);
    const auto [filled, area] = Inner(mid, BarFill);
    const int k = InnerInset();
    const int rows = b.h - 2 * k, width = filled / std::max(1, rows);
    const int block = mid.CountPixels(b.x + k, b.y + k, width, rows, BarFill);
    Expect(filled > 0 && filled < area && block == width * rows && block == filled,
           "mid-transfer fill one block from the left (" + std::to_string(filled) + " pixels)");
  }
  Expect(PercentWhite(mid) > 20, "white percentage mid-transfer");
  Expect(InfoWhite(mid) > 200, "white updating text mid-transfer");

  Expect(BarPixels(done) > BarPixels(mid),
         "progress bar fill grew (" + std::to_string(BarPixels(done)) + " pixels)");
  const auto [filled, area] = Inner(done, BarFill);
  Expect(filled == area, "progress bar full after success, in the highlight colour (" +
                             std::to_string(filled) + " of " + std::to_string(area) + ")");
  Expect(PercentWhite(done) > 20, "white success text in the percentage box");
  Expect(InfoWhite(done) > 400, "white success message");
  Expect(PictureGreen(done) == 0, "connected picture after success");

  Expect(PictureGreen(removed) > 100, "disconnected picture again after removal");
  Expect(PercentWhite(removed) == 0, "percentage hidden after removal");
  Expect(InfoWhite(removed) > 400, "instructions back after removal");

  if (check_about) {
    Image about;
    if (!Load(dir, "about", about)) return 1;
    // The About box is 385 × 269 dialog units; its icon (green A key on the dark controller)
    // sits at 14, 14, shown at its own size of 32 pixels.
    about.ux = about.width / 385.0;
    about.uy = about.height / 269.0;
    const int icon_w = static_cast<int>(32 / about.ux) + 2;
    const int icon_h = static_cast<int>(32 / about.uy) + 2;
    Expect(about.Count(14, 14, icon_w, icon_h, MarkGreen) > 4, "About box shows the icon");
    Expect(about.Count(0, 0, 385, 269, Background) < 0.1 * about.width * about.height,
           "About box on its own background, not the main dialog's");
    if (layout_dpi > 0) {
      // Its texts whole: each label one line inside its control, the button's caption clear of
      // the focus frame drawn 2-4 pixels inside the button.
      const int bx = Image::BaseUnits(about.width, 385, 4);
      const int by = Image::BaseUnits(about.height, 269, 8);
      for (const Box& label :
           {UnitsBox(42, 14, 114, 8, bx, by), UnitsBox(42, 26, 114, 8, bx, by)}) {
        const Ink ink = InkIn(about, label, Dark);
        Expect(ink.lines == 1 && Clear(ink, label, false),
               "About box text whole in one line (" + Describe(ink, label) + ")");
      }
      const Box button = UnitsBox(113, 41, 50, 14, bx, by);
      const int inset = AtDpi(5);
      const Box inside{button.x + inset, button.y + inset, button.w - 2 * inset,
                       button.h - 2 * inset};
      const Ink caption = InkIn(about, inside, Dark);
      Expect(Clear(caption, inside, true),
             "OK button's caption whole (" + Describe(caption, inside) + ")");
    }
  }
  std::printf("%s\n", failures ? "screenshots FAILED" : "screenshots ok");
  return failures ? 1 : 0;
}
