// Checks a screenshot of the station demo's end by its pixels: the tiles in their grid, the red
// FAIL tiles and the green PASS tiles in the numbers the demo's output names, with their words
// drawn on them, and the bars filled. The picture is a PNG file (GTK's captures; built with
// cairo) or an uncompressed 24-bit BMP file (Win32's).
//   station_check PICTURE.png|PICTURE.bmp PASSED FAILED [MAX_WIDTH]
#ifdef VANTOR_STATION_CHECK_PNG
#include <cairo.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Counts {
  long red = 0, red_text = 0, green = 0, green_text = 0, bar = 0;
};

int Fail(const std::string& why) {
  std::fprintf(stderr, "station_check: %s\n", why.c_str());
  return 1;
}

// A picture as rows of 0x00RRGGBB, top row first.
struct Picture {
  int w = 0, h = 0;
  std::vector<std::uint32_t> px;
};

std::uint32_t Le(const std::string& d, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(d[at + static_cast<std::size_t>(i)]);
  return v;
}

bool ReadBmp(const char* path, Picture* p) {
  std::ifstream in(path, std::ios::binary);
  const std::string d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (d.size() < 54 || d[0] != 'B' || d[1] != 'M' || Le(d, 28, 2) != 24) return false;
  const std::size_t off = Le(d, 10, 4);
  p->w = static_cast<int>(Le(d, 18, 4));
  const auto h = static_cast<std::int32_t>(Le(d, 22, 4));
  p->h = h < 0 ? -h : h;
  const std::size_t row = (static_cast<std::size_t>(p->w) * 3 + 3) / 4 * 4;
  if (d.size() < off + row * static_cast<std::size_t>(p->h)) return false;
  p->px.resize(static_cast<std::size_t>(p->w) * static_cast<std::size_t>(p->h));
  for (int y = 0; y < p->h; ++y) {
    const std::size_t src = off + row * static_cast<std::size_t>(h < 0 ? y : p->h - 1 - y);
    for (int x = 0; x < p->w; ++x) {
      const std::size_t at = src + static_cast<std::size_t>(x) * 3;
      p->px[static_cast<std::size_t>(y) * static_cast<std::size_t>(p->w) +
            static_cast<std::size_t>(x)] = Le(d, at, 3);
    }
  }
  return true;
}

bool ReadPicture(const char* path, Picture* p) {
  const std::string name(path);
  if (name.size() > 4 && name.substr(name.size() - 4) == ".bmp") return ReadBmp(path, p);
#ifdef VANTOR_STATION_CHECK_PNG
  cairo_surface_t* s = cairo_image_surface_create_from_png(path);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return false;
  p->w = cairo_image_surface_get_width(s);
  p->h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  p->px.resize(static_cast<std::size_t>(p->w) * static_cast<std::size_t>(p->h));
  for (int y = 0; y < p->h; ++y) {
    const auto* r = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = 0; x < p->w; ++x)
      p->px[static_cast<std::size_t>(y) * static_cast<std::size_t>(p->w) +
            static_cast<std::size_t>(x)] = r[x] & 0xFFFFFF;
  }
  cairo_surface_destroy(s);
  return true;
#else
  return false;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5)
    return Fail("usage: station_check PICTURE.png PASSED FAILED [MAX_WIDTH]");
  const long passed = std::atol(argv[2]), failed = std::atol(argv[3]);
  const int max_width = argc == 5 ? std::atoi(argv[4]) : 0;
  Picture pic;
  if (!ReadPicture(argv[1], &pic)) return Fail(std::string("cannot read ") + argv[1]);
  const int w = pic.w, h = pic.h;
  if (max_width > 0 && w > max_width)
    return Fail("the window is " + std::to_string(w) + " pixels wide, more than " +
                std::to_string(max_width));
  Counts c;
  for (int y = 0; y < h; ++y) {
    const std::uint32_t* row =
        pic.px.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = row[x] & 0xFFFFFF;
      if (p == 0xCC0000) ++c.red;
      if (p == 0xFFFFFF) {
        // White on red: a FAIL tile's words.
        if (x > 0 && (row[x - 1] & 0xFFFFFF) == 0xCC0000) ++c.red_text;
      }
      if (p == 0xC6EFCE) ++c.green;
      if (p == 0x008000 || p == 0x003C00) ++c.green_text;
      const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (b > 150 && r < 100 && g > 60 && g < 170) ++c.bar;  // the highlight colour's fill
    }
  }
  std::printf("picture %dx%d: red %ld (words %ld), green %ld (words %ld), bar %ld\n", w, h, c.red,
              c.red_text, c.green, c.green_text, c.bar);
  if (failed > 0 && (c.red == 0 || c.red_text == 0)) return Fail("no red FAIL tile with words");
  if (passed > 0 && (c.green == 0 || c.green_text == 0)) return Fail("no green PASS tile");
  // A tile's share of the area is the same for each: the colours' areas go as the counts.
  if (failed > 0 && passed > 0) {
    const double per_red = static_cast<double>(c.red) / static_cast<double>(failed);
    const double per_green = static_cast<double>(c.green) / static_cast<double>(passed);
    const double ratio = per_red / per_green;
    std::printf("red area per FAIL tile / green area per PASS tile: %.2f\n", ratio);
    if (ratio < 0.7 || ratio > 1.4) return Fail("the tiles' areas do not match the counts");
  }
  if (c.bar < 50L * (passed + failed)) return Fail("the bars are not filled");
  return 0;
}
