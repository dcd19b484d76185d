// Draws the application icon at one size and writes it as a PNG file: the desktop icons of the
// package come from the same vector drawing as the dialog's icon, drawn at each size.
#include <charconv>
#include <cstdio>
#include <string_view>
#include <vector>

#include "tools/png_writer.h"
#include "ui/artwork.h"

int main(int argc, char** argv) {
  const std::string_view size_arg = argc == 3 ? argv[1] : "";
  int size = 0;
  const auto [end, ec] = std::from_chars(size_arg.data(), size_arg.data() + size_arg.size(), size);
  if (argc != 3 || ec != std::errc{} || end != size_arg.data() + size_arg.size() || size < 1 ||
      size > 1024) {
    std::fprintf(stderr, "usage: %s SIZE OUT.png   (SIZE: 1 to 1024 pixels)\n", argv[0]);
    return 2;
  }
  const std::vector<unsigned char> png = vantor::tools::EncodePng(vantor::ui::DrawIconImage(size));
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
