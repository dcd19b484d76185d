// Checks the screenshots of the demo window by their pixels: the dark background, the white
// instructions, the pictures before and after the controller arrives, and the progress bar
// filling up.
//
// Usage: vantor_gui_check DIR [--bmp] [--bar R,G,B]
//   DIR holds start, mid, done and removed as PNG files (the GTK window, read with cairo) or, with
//   --bmp, as 24-bit BMP files (the Win32 window). --bar gives the colour of the progress bar's
//   fill (the Win32 bar is filled in the system's highlight colour); without it, the GTK bar's
//   green. --about also checks about: the About box with the application icon.
#ifdef VANTOR_GUI_CHECK_PNG
#include <cairo.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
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

bool g_bmp = false;
bool g_about = false;

bool Load(const std::string& dir, const std::string& name, Image& img) {
  const std::string path = dir + "/" + name + (g_bmp ? ".bmp" : ".png");
#ifdef VANTOR_GUI_CHECK_PNG
  const bool ok = g_bmp ? LoadBmp(path, img) : LoadPng(path, img);
#else
  const bool ok = g_bmp && LoadBmp(path, img);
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
// The bar's fill: the GTK bar's green, or the colour given with --bar (within a small margin).
int g_bar[3] = {-1, -1, -1};
bool BarFill(int r, int g, int b) {
  if (g_bar[0] >= 0)
    return std::abs(r - g_bar[0]) <= 8 && std::abs(g - g_bar[1]) <= 8 &&
           std::abs(b - g_bar[2]) <= 8;
  return r < 30 && g > 150 && g < 200 && b < 60;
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

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--bmp")) {
      g_bmp = true;
    } else if (!std::strcmp(argv[i], "--about")) {
      g_about = true;
    } else if (!std::strcmp(argv[i], "--bar") && i + 1 < argc &&
               std::sscanf(argv[++i], "%d,%d,%d", &g_bar[0], &g_bar[1], &g_bar[2]) == 3) {
    } else if (dir.empty() && argv[i][0] != '-') {
      dir = argv[i];
    } else {
      dir.clear();
      break;
    }
  }
  if (dir.empty()) {
    std::fprintf(stderr, "usage: %s DIR [--bmp] [--bar R,G,B] [--about]\n", argv[0]);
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
  Expect(PercentWhite(start) == 0, "no percentage at start");

  Expect(PictureGreen(mid) == 0, "connected picture (no green mark) during the upgrade");
  Expect(BarPixels(mid) > 0,
         "progress bar partly filled mid-transfer (" + std::to_string(BarPixels(mid)) + " pixels)");
  Expect(PercentWhite(mid) > 20, "white percentage mid-transfer");
  Expect(InfoWhite(mid) > 200, "white updating text mid-transfer");

  Expect(BarPixels(done) > BarPixels(mid),
         "progress bar fill grew (" + std::to_string(BarPixels(done)) + " pixels)");
  Expect(BarPixels(done) > 0.95 * 381 * done.ux * 9 * done.uy, "progress bar full after success");
  Expect(PercentWhite(done) > 20, "white success text in the percentage box");
  Expect(InfoWhite(done) > 400, "white success message");
  Expect(PictureGreen(done) == 0, "connected picture after success");

  Expect(PictureGreen(removed) > 100, "disconnected picture again after removal");
  Expect(PercentWhite(removed) == 0, "percentage hidden after removal");
  Expect(InfoWhite(removed) > 400, "instructions back after removal");

  if (g_about) {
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
  }
  std::printf("%s\n", failures ? "screenshots FAILED" : "screenshots ok");
  return failures ? 1 : 0;
}
