// Checks a screenshot of the station demo's end by its pixels: the tiles in their grid, the red
// FAIL tiles and the green PASS tiles in the numbers the demo's output names, with their words
// drawn on them, and the bars filled.
//   station_check PICTURE.png PASSED FAILED [MAX_WIDTH]
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Counts {
  long red = 0, red_text = 0, green = 0, green_text = 0, bar = 0;
};

int Fail(const std::string& why) {
  std::fprintf(stderr, "station_check: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5)
    return Fail("usage: station_check PICTURE.png PASSED FAILED [MAX_WIDTH]");
  const long passed = std::atol(argv[2]), failed = std::atol(argv[3]);
  const int max_width = argc == 5 ? std::atoi(argv[4]) : 0;
  cairo_surface_t* s = cairo_image_surface_create_from_png(argv[1]);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return Fail("cannot read the picture");
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  if (max_width > 0 && w > max_width)
    return Fail("the window is " + std::to_string(w) + " pixels wide, more than " +
                std::to_string(max_width));
  Counts c;
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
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
  cairo_surface_destroy(s);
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
