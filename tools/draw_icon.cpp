// Draws the application icon at one size and writes it as a PNG file, or writes it as an SVG
// document: the desktop icons of the package come from the same vector drawing as the dialog's
// icon, drawn at each size. --station draws the station window's variant (ui/artwork.h).
// Usage: vantor-draw-icon [--station] SIZE OUT.png | vantor-draw-icon [--station] svg OUT.svg
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/png_writer.h"
#include "ui/artwork.h"

namespace {

bool WriteFile(const char* path, const void* data, std::size_t size) {
  std::FILE* out = std::fopen(path, "wb");
  const bool ok = out && std::fwrite(data, 1, size, out) == size;
  if (out && std::fclose(out) != 0) return false;
  if (!ok) std::perror(path);
  return ok;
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
  if (argc == 3 && std::string_view(argv[1]) == "svg") {
    const std::string svg = vantor::ui::DrawIconSvg(variant);
    return WriteFile(argv[2], svg.data(), svg.size()) ? 0 : 1;
  }
  const std::string_view size_arg = argc == 3 ? argv[1] : "";
  int size = 0;
  const auto [end, ec] = std::from_chars(size_arg.data(), size_arg.data() + size_arg.size(), size);
  if (argc != 3 || ec != std::errc{} || end != size_arg.data() + size_arg.size() || size < 1 ||
      size > 1024) {
    std::fprintf(stderr,
                 "usage: %s [--station] SIZE OUT.png | %s [--station] svg OUT.svg   (SIZE: 1 to "
                 "1024 pixels)\n",
                 program, program);
    return 2;
  }
  const std::vector<unsigned char> png =
      vantor::tools::EncodePng(vantor::ui::DrawIconImage(size, variant));
  if (png.empty()) {
    std::fprintf(stderr, "%s: deflate failed for the %d px icon\n", program, size);
    return 1;
  }
  return WriteFile(argv[2], png.data(), png.size()) ? 0 : 1;
}
