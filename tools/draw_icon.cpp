// Draws the application icon at one size and writes it as a PNG file (8-bit RGBA, no
// interlace): the desktop icons of the package come from the same drawing as the dialog's icon.
// The PNG writer is our own and small: the chunks with their CRC-32, the pixel rows behind
// filter byte 0, compressed with zlib's deflate.
#include <zlib.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "ui/artwork.h"

namespace {

using Bytes = std::vector<unsigned char>;

void PutU32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<unsigned char>(v >> shift));
}

// One chunk: length, type, data, and the CRC-32 over type and data.
void PutChunk(Bytes& out, std::string_view type, const Bytes& data) {
  PutU32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t type_at = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0L, out.data() + type_at, static_cast<uInt>(out.size() - type_at));
  PutU32(out, static_cast<std::uint32_t>(crc));
}

// The PNG of `b` (pixels 0xAARRGGBB when 32-bit; other depths are opaque), or empty when zlib
// fails.
Bytes EncodePng(const vantor::platform::ui::Bitmap& b) {
  Bytes raw;
  raw.reserve(static_cast<std::size_t>(b.height) * (1 + 4 * static_cast<std::size_t>(b.width)));
  for (int y = 0; y < b.height; ++y) {
    raw.push_back(0);  // filter: none
    for (int x = 0; x < b.width; ++x) {
      const std::uint32_t p = b.At(x, y);
      raw.push_back(static_cast<unsigned char>(p >> 16));
      raw.push_back(static_cast<unsigned char>(p >> 8));
      raw.push_back(static_cast<unsigned char>(p));
      raw.push_back(b.bits_per_pixel == 32 ? static_cast<unsigned char>(p >> 24) : 0xFF);
    }
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()),
                Z_BEST_COMPRESSION) != Z_OK)
    return {};
  packed.resize(packed_size);

  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  PutU32(header, static_cast<std::uint32_t>(b.width));
  PutU32(header, static_cast<std::uint32_t>(b.height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // depth 8, RGBA, deflate, filter 0, no interlace
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", {});
  return png;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view size_arg = argc == 3 ? argv[1] : "";
  int size = 0;
  const auto [end, ec] = std::from_chars(size_arg.data(), size_arg.data() + size_arg.size(), size);
  if (argc != 3 || ec != std::errc{} || end != size_arg.data() + size_arg.size() || size < 1 ||
      size > 1024) {
    std::fprintf(stderr, "usage: %s SIZE OUT.png   (SIZE: 1 to 1024 pixels)\n", argv[0]);
    return 2;
  }
  const Bytes png = EncodePng(vantor::ui::DrawIconImage(size));
  if (png.empty()) {
    std::fprintf(stderr, "%s: deflate failed for the %d px icon\n", argv[0], size);
    return 1;
  }
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out || std::fwrite(png.data(), 1, png.size(), out) != png.size() || std::fclose(out) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
