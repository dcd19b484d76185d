/*
 * Turns a bitmap into a complete PNG file in memory. The pixels are first spread into rows of
 * bytes, then deflated as a whole, and the result is wrapped in chunks behind the file signature.
 * Both helpers append to the buffer they are given, so the order of the calls is the order in the
 * file.
 */
#include "tools/png_writer.h"

#include <zlib.h>

#include <cstdint>
#include <string_view>

namespace vantor::tools {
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
  // The CRC is taken from the output buffer, where type and data already lie side by side. type_at
  // is an offset because the inserts may move the buffer.
  const uLong crc = crc32(0L, out.data() + type_at, static_cast<uInt>(out.size() - type_at));
  PutU32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::vector<unsigned char> EncodePng(const platform::ui::Bitmap& b) {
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
  // packed_size goes in as the room available, the worst case from compressBound, and comes back
  // as the bytes written, so the buffer is cut to it afterwards.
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

}  // namespace vantor::tools
