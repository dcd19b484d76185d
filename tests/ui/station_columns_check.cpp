// Checks a capture of the station window by its pixels: the client area's size, and the columns
// and rows its tiles flow into. A tile is a block of one of the tiles' colours (waiting, running,
// passed, failed, empty); the gaps between tiles and the margins show the dialog's face colour.
//
// Usage: vantor_station_columns_check PICTURE WIDTH HEIGHT COLUMNS ROWS
//   PICTURE is a PNG file (the GTK window, read with cairo) or an uncompressed 24-bit BMP file
//   (the Win32 window). The capture must be WIDTH × HEIGHT pixels and show COLUMNS × ROWS tiles;
//   the columns must be as many as fit the width (measured from the tiles themselves: the left
//   margin, a tile's width and the gap between tiles), so the window neither wastes a column nor
//   cuts one off.
#ifdef VANTOR_STATION_COLUMNS_PNG
#include <cairo.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Image {
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB
  int width = 0, height = 0;
  std::uint32_t At(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

// An uncompressed 24-bit BMP file, rows bottom to top (or top to bottom with a negative height).
bool LoadBmp(const std::string& path, Image* out) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
  };
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || b[28] != 24 || u32(30) != 0) {
    std::printf("%s is no uncompressed 24-bit BMP file\n", path.c_str());
    return false;
  }
  const std::uint32_t offset = u32(10);
  out->width = static_cast<int>(u32(18));
  const int h = static_cast<int>(u32(22));
  out->height = h < 0 ? -h : h;
  const std::size_t stride = (static_cast<std::size_t>(out->width) * 3 + 3) / 4 * 4;
  if (b.size() < offset + stride * static_cast<std::size_t>(out->height)) {
    std::printf("%s is cut short\n", path.c_str());
    return false;
  }
  out->pixels.assign(static_cast<std::size_t>(out->width) * static_cast<std::size_t>(out->height),
                     0);
  for (int y = 0; y < out->height; ++y) {
    const std::size_t row =
        offset + stride * static_cast<std::size_t>(h < 0 ? y : out->height - 1 - y);
    for (int x = 0; x < out->width; ++x) {
      const std::size_t at = row + static_cast<std::size_t>(x) * 3;
      out->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(out->width) +
                  static_cast<std::size_t>(x)] = static_cast<std::uint32_t>(b[at + 2]) << 16 |
                                                 static_cast<std::uint32_t>(b[at + 1]) << 8 | b[at];
    }
  }
  return true;
}

bool Load(const char* path, Image* out) {
  const std::string name(path);
  if (name.size() > 4 && name.substr(name.size() - 4) == ".bmp") return LoadBmp(name, out);
#ifdef VANTOR_STATION_COLUMNS_PNG
  cairo_surface_t* s = cairo_image_surface_create_from_png(path);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    std::printf("cannot read %s: %s\n", path, cairo_status_to_string(cairo_surface_status(s)));
    cairo_surface_destroy(s);
    return false;
  }
  out->width = cairo_image_surface_get_width(s);
  out->height = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  for (int y = 0; y < out->height; ++y) {
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < out->width; ++x) out->pixels.push_back(row[x] & 0xFFFFFFu);
  }
  cairo_surface_destroy(s);
  return true;
#else
  std::printf("%s: this build reads BMP files only\n", path);
  return false;
#endif
}

// The tiles' background colours (ui/station/station_window.cpp), as 0xRRGGBB.
bool TileColour(std::uint32_t p) {
  for (std::uint32_t c : {0xCC0000u, 0xC6EFCEu, 0xFFF2CCu, 0xFFFFFFu, 0xDEDEDEu})
    if (p == c) return true;
  return false;
}

struct Run {
  int start, length;
};

// Runs of tile colour at least `min` long along row y (or column x when `vertical`). A break of
// a pixel or two is no gap between tiles (those are 4 dialog units), only a tile's parts each
// rounded to pixels on their own.
std::vector<Run> Runs(const Image& img, int at, bool vertical, int min) {
  constexpr int kJoin = 2;
  std::vector<Run> runs;
  const int n = vertical ? img.height : img.width;
  int start = -1, last = -1;
  for (int i = 0; i <= n; ++i) {
    const bool tile = i < n && TileColour(vertical ? img.At(at, i) : img.At(i, at));
    if (tile) {
      if (start < 0 || i - last > kJoin + 1) {
        if (start >= 0 && last + 1 - start >= min) runs.push_back({start, last + 1 - start});
        start = i;
      }
      last = i;
    }
  }
  if (start >= 0 && last + 1 - start >= min) runs.push_back({start, last + 1 - start});
  return runs;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::printf("usage: %s PNG WIDTH HEIGHT COLUMNS ROWS\n", argv[0]);
    return 2;
  }
  Image img;
  if (!Load(argv[1], &img)) return 1;
  const int want_w = std::atoi(argv[2]), want_h = std::atoi(argv[3]);
  const int want_columns = std::atoi(argv[4]), want_rows = std::atoi(argv[5]);
  int failures = 0;
  auto expect = [&](bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok) ++failures;
  };
  expect(img.width == want_w && img.height == want_h,
         "client area " + std::to_string(img.width) + "x" + std::to_string(img.height) +
             ", resized to " + std::to_string(want_w) + "x" + std::to_string(want_h));

  // A tile is as wide as the longest run of tile colour along any row (one no text crosses),
  // and as tall as the longest down any column. The columns are the most such runs in one row;
  // the rows, the most such runs down one column.
  auto longest = [&](bool vertical) {
    int best = 0;
    for (int at = 0; at < (vertical ? img.width : img.height); ++at)
      for (const Run& r : Runs(img, at, vertical, 40)) best = std::max(best, r.length);
    return best;
  };
  auto most = [&](bool vertical, int length, std::vector<Run>* where) {
    int best = 0;
    for (int at = 0; at < (vertical ? img.width : img.height); ++at) {
      std::vector<Run> full;
      for (const Run& r : Runs(img, at, vertical, 40))
        if (r.length * 10 >= length * 9) full.push_back(r);
      if (static_cast<int>(full.size()) > best) {
        best = static_cast<int>(full.size());
        if (where) *where = full;
      }
    }
    return best;
  };
  const int tile_w = longest(false), tile_h = longest(true);
  std::vector<Run> row;
  const int columns = most(false, tile_w, &row);
  const int rows = most(true, tile_h, nullptr);
  expect(columns == want_columns, std::to_string(columns) + " columns of tiles " +
                                      std::to_string(tile_w) + " pixels wide, expected " +
                                      std::to_string(want_columns));
  expect(rows == want_rows, std::to_string(rows) + " rows of tiles " + std::to_string(tile_h) +
                                " pixels tall, expected " + std::to_string(want_rows));
  if (columns == 0) return 1;

  // As many columns as fit: one more would cross the right edge.
  const int margin = row[0].start, tile = row[0].length;
  const int gap = columns > 1 ? row[1].start - (row[0].start + tile) : margin;
  const int fit = (img.width - margin + gap) / (tile + gap);
  expect(columns == fit, "the columns are what the width holds: margin " + std::to_string(margin) +
                             ", tile " + std::to_string(tile) + ", gap " + std::to_string(gap) +
                             " px: " + std::to_string(fit));
  return failures ? 1 : 0;
}
