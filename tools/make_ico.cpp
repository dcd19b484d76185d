// Draws the application icon with every image of the artwork (48 × 48 32-bit, 32 × 32 and
// 16 × 16 in 32-bit and 8-bit) and writes it as a Windows icon file, for the program's icon
// resource that Explorer shows. Each image is stored as a device-independent bitmap: 32-bit
// pixels with their alpha, or 8-bit indices into the 3-3-2 palette the artwork reduced them to,
// each followed by its mask of the transparent pixels. --station draws the station window's
// variant (ui/artwork.h). Usage: vantor-make-ico [--station] OUT.ico
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "ui/artwork.h"

namespace {

using Bytes = std::vector<unsigned char>;

void Put16(Bytes& out, unsigned v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}
void Put32(Bytes& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// The image as it is stored in an icon file: a BITMAPINFOHEADER with twice the height (colour
// picture and mask), the palette of an 8-bit image, the pixels bottom-up, then the mask.
Bytes EncodeImage(const vantor::platform::ui::Bitmap& b) {
  const bool indexed = b.bits_per_pixel == 8;
  Bytes out;
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(b.width));
  Put32(out, static_cast<std::uint32_t>(b.height * 2));
  Put16(out, 1);
  Put16(out, indexed ? 8 : 32);
  for (int i = 0; i < 6; ++i) Put32(out, 0);  // no compression, sizes and colour counts
  if (indexed) {
    // Index rrrgggbb: red and green in eight steps, blue in four.
    for (unsigned i = 0; i < 256; ++i) {
      out.push_back(static_cast<unsigned char>((i & 0x03) << 6));
      out.push_back(static_cast<unsigned char>(((i >> 2) & 0x07) << 5));
      out.push_back(static_cast<unsigned char>(((i >> 5) & 0x07) << 5));
      out.push_back(0);
    }
  }
  for (int y = b.height - 1; y >= 0; --y) {
    std::size_t row = 0;
    for (int x = 0; x < b.width; ++x) {
      const std::uint32_t p = b.At(x, y);
      if (indexed) {
        out.push_back(static_cast<unsigned char>(((p >> 16) & 0xE0) | (((p >> 8) & 0xE0) >> 3) |
                                                 ((p & 0xC0) >> 6)));
        ++row;
      } else {
        Put32(out, b.bits_per_pixel == 32 ? p : (p | 0xFF000000u));
      }
    }
    for (; row % 4; ++row) out.push_back(0);
  }
  // The mask, bottom-up: a set bit leaves the screen as it is (a transparent pixel); systems
  // that draw the 8-bit images take the surround from it.
  const std::size_t mask_row = static_cast<std::size_t>((b.width + 31) / 32 * 4);
  for (int y = b.height - 1; y >= 0; --y) {
    std::vector<unsigned char> row(mask_row, 0);
    for (int x = 0; x < b.width; ++x)
      if ((b.At(x, y) >> 24) < 0x80)
        row[static_cast<std::size_t>(x / 8)] |= static_cast<unsigned char>(0x80 >> (x % 8));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = argv[0];
  auto variant = vantor::ui::IconVariant::kDialog;
  if (argc > 1 && std::string_view(argv[1]) == "--station") {
    variant = vantor::ui::IconVariant::kStation;
    --argc;
    ++argv;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s [--station] OUT.ico\n", program);
    return 2;
  }
  const vantor::platform::ui::Icon icon = vantor::ui::DrawAppIcon(variant);
  std::vector<Bytes> images;
  for (const auto& b : icon.images) images.push_back(EncodeImage(b));
  Bytes file;
  Put16(file, 0);
  Put16(file, 1);  // an icon
  Put16(file, static_cast<unsigned>(images.size()));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const auto& b = icon.images[i];
    file.push_back(static_cast<unsigned char>(b.width >= 256 ? 0 : b.width));
    file.push_back(static_cast<unsigned char>(b.height >= 256 ? 0 : b.height));
    file.push_back(0);  // colour count: 0 for 256 colours and more
    file.push_back(0);
    Put16(file, 1);
    Put16(file, b.bits_per_pixel == 8 ? 8 : 32);
    Put32(file, static_cast<std::uint32_t>(images[i].size()));
    Put32(file, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const Bytes& img : images) file.insert(file.end(), img.begin(), img.end());
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() ||
      std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
