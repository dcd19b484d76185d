// Checks a screenshot of the station demo's end by its pixels: the tiles in their grid, the red
// FAIL tiles and the green PASS tiles in the numbers the demo's output names, with their words
// drawn on them, and the bars filled. The picture is a PNG file (GTK's captures; built with
// cairo) or an uncompressed 24-bit BMP file (Win32's).
//   station_check PICTURE.png|PICTURE.bmp PASSED FAILED [MAX_WIDTH [COLUMNS]]
// With COLUMNS, every tile is found as a block of its colour and checked in place: PASSED green
// and FAILED red blocks of one size, in a grid of COLUMNS columns, each inside the picture with
// a margin, each with its bar filled and nothing drawn across its bottom edge (a text line cut
// by the tile), and the FAIL tiles' words large enough for the tiles (fonts scaled with them).
#ifdef VANTOR_STATION_CHECK_PNG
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

constexpr std::uint32_t kRed = 0xCC0000, kGreen = 0xC6EFCE;

bool IsBar(std::uint32_t p) {
  const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  return b > 150 && r < 100 && g > 60 && g < 170;  // the highlight colour's fill
}

// One block of a tile's colour: its colour, bounding box and number of pixels.
struct Block {
  std::uint32_t colour = 0;
  int left = 0, top = 0, right = 0, bottom = 0;  // inclusive
  long area = 0;
};

// The 4-connected blocks of red and green pixels, large ones first.
std::vector<Block> FindBlocks(const Picture& pic) {
  const auto at = [&pic](int x, int y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(pic.w) +
           static_cast<std::size_t>(x);
  };
  std::vector<char> seen(pic.px.size(), 0);
  std::vector<Block> blocks;
  std::vector<std::pair<int, int>> stack;
  for (int y = 0; y < pic.h; ++y) {
    for (int x = 0; x < pic.w; ++x) {
      const std::uint32_t c = pic.px[at(x, y)] & 0xFFFFFF;
      if (seen[at(x, y)] || (c != kRed && c != kGreen)) continue;
      Block b{c, x, y, x, y, 0};
      seen[at(x, y)] = 1;
      stack.assign(1, {x, y});
      while (!stack.empty()) {
        const auto [px, py] = stack.back();
        stack.pop_back();
        ++b.area;
        b.left = std::min(b.left, px);
        b.right = std::max(b.right, px);
        b.top = std::min(b.top, py);
        b.bottom = std::max(b.bottom, py);
        const int nx[4] = {px - 1, px + 1, px, px}, ny[4] = {py, py, py - 1, py + 1};
        for (int i = 0; i < 4; ++i) {
          if (nx[i] < 0 || ny[i] < 0 || nx[i] >= pic.w || ny[i] >= pic.h) continue;
          if (seen[at(nx[i], ny[i])] || (pic.px[at(nx[i], ny[i])] & 0xFFFFFF) != c) continue;
          seen[at(nx[i], ny[i])] = 1;
          stack.push_back({nx[i], ny[i]});
        }
      }
      blocks.push_back(b);
    }
  }
  std::sort(blocks.begin(), blocks.end(),
            [](const Block& a, const Block& b) { return a.area > b.area; });
  return blocks;
}

// The tiles in place (see the top of this file); empty when they are, else what is wrong.
std::string CheckTiles(const Picture& pic, long passed, long failed, int columns) {
  std::vector<Block> blocks = FindBlocks(pic);
  if (blocks.empty()) return "no tile found";
  // A tile's block is large; the holes of letters drawn on a tile are small.
  const long floor = blocks.front().area / 4;
  std::erase_if(blocks, [floor](const Block& b) { return b.area < floor; });
  const auto reds = static_cast<long>(
      std::count_if(blocks.begin(), blocks.end(), [](const Block& b) { return b.colour == kRed; }));
  const long greens = static_cast<long>(blocks.size()) - reds;
  std::printf("tiles found: %ld red, %ld green\n", reds, greens);
  if (reds != failed || greens != passed)
    return "found " + std::to_string(reds) + " red and " + std::to_string(greens) +
           " green tiles, expected " + std::to_string(failed) + " and " + std::to_string(passed);
  const Block& first = blocks.front();
  const int w = first.right - first.left + 1, h = first.bottom - first.top + 1;
  std::vector<int> lefts, tops;
  long red_area = 0, red_words = 0;
  for (const Block& b : blocks) {
    const std::string where = "the tile at " + std::to_string(b.left) + "," + std::to_string(b.top);
    // One size for all, up to a pixel of rounding.
    if (std::abs(b.right - b.left + 1 - w) > 1 || std::abs(b.bottom - b.top + 1 - h) > 1)
      return where + " is " + std::to_string(b.right - b.left + 1) + "x" +
             std::to_string(b.bottom - b.top + 1) + ", others " + std::to_string(w) + "x" +
             std::to_string(h);
    if (b.left < 2 || b.top < 2 || b.right > pic.w - 3 || b.bottom > pic.h - 3)
      return where + " reaches the window's edge (cut off?)";
    long bar = 0, cut = 0;
    for (int y = b.top; y <= b.bottom; ++y) {
      for (int x = b.left; x <= b.right; ++x) {
        const std::uint32_t p =
            pic.px[static_cast<std::size_t>(y) * static_cast<std::size_t>(pic.w) +
                   static_cast<std::size_t>(x)] &
            0xFFFFFF;
        if (IsBar(p)) ++bar;
        if (y == b.bottom && p != b.colour) ++cut;
        if (b.colour == kRed && p == 0xFFFFFF) ++red_words;
      }
    }
    if (b.colour == kRed) red_area += static_cast<long>(w) * h;
    if (bar < w / 8) return where + " has no filled bar";
    if (cut > 0) return where + " has something drawn across its bottom edge (a cut line?)";
    lefts.push_back(b.left);
    tops.push_back(b.top);
  }
  // The distinct columns and rows, up to a pixel of rounding.
  const auto distinct = [](std::vector<int> v) {
    std::sort(v.begin(), v.end());
    std::vector<int> out;
    for (int x : v)
      if (out.empty() || x - out.back() > 1) out.push_back(x);
    return out;
  };
  // The FAIL tiles' words (white) in their share of the tiles' area: the same at every
  // resolution when the fonts grow with the window (measured 6.3 % at 96 dpi, 6.9 % at 144 dpi);
  // fonts left at their 96-dpi size at 144 dpi: 4.3 %.
  if (red_area > 0) {
    const double share = 100.0 * static_cast<double>(red_words) / static_cast<double>(red_area);
    std::printf("words on the FAIL tiles: %.1f %% of their area\n", share);
    if (share < 5.0) return "the FAIL tiles' words are too small for the tiles (fonts not scaled?)";
  }
  const std::vector<int> cols = distinct(lefts), rows = distinct(tops);
  const long tiles = passed + failed;
  const long want_rows = (tiles + columns - 1) / columns;
  std::printf("grid: %zu columns, %zu rows of %dx%d pixel tiles\n", cols.size(), rows.size(), w, h);
  if (static_cast<long>(cols.size()) != std::min<long>(columns, tiles) ||
      static_cast<long>(rows.size()) != want_rows)
    return "the tiles are in " + std::to_string(cols.size()) + " columns and " +
           std::to_string(rows.size()) + " rows, expected " + std::to_string(columns) +
           " columns and " + std::to_string(want_rows) + " rows";
  for (std::size_t i = 1; i < cols.size(); ++i)
    if (cols[i] - cols[i - 1] < w) return "tiles overlap side by side";
  for (std::size_t i = 1; i < rows.size(); ++i)
    if (rows[i] - rows[i - 1] < h) return "tiles overlap one over another";
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 6)
    return Fail("usage: station_check PICTURE.png PASSED FAILED [MAX_WIDTH [COLUMNS]]");
  const long passed = std::atol(argv[2]), failed = std::atol(argv[3]);
  const int max_width = argc >= 5 ? std::atoi(argv[4]) : 0;
  const int columns = argc == 6 ? std::atoi(argv[5]) : 0;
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
      if (p == kRed) ++c.red;
      if (p == 0xFFFFFF) {
        // White on red: a FAIL tile's words.
        if (x > 0 && (row[x - 1] & 0xFFFFFF) == kRed) ++c.red_text;
      }
      if (p == kGreen) ++c.green;
      if (p == 0x008000 || p == 0x003C00) ++c.green_text;
      if (IsBar(p)) ++c.bar;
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
  if (columns > 0) {
    const std::string wrong = CheckTiles(pic, passed, failed, columns);
    if (!wrong.empty()) return Fail(wrong);
  }
  return 0;
}
