/*
 * Chooses an icon image by its width and cuts the extension from a path.
 */
#include "platform/ui/dialog.h"

#include <cstdlib>

namespace vantor::platform::ui {

const Bitmap* Icon::Best(int size) const {
  const Bitmap* best = nullptr;
  for (const Bitmap& b : images) {
    if (!best) {
      best = &b;
      continue;
    }
    const int d = std::abs(b.width - size), bd = std::abs(best->width - size);
    // With widths 16 and 32 for size 24 both distances are 8, so the deeper image wins; at equal
    // depth the earlier one stays.
    if (d < bd || (d == bd && b.bits_per_pixel > best->bits_per_pixel)) best = &b;
  }
  return best;
}

std::string FileExtension(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return std::string(name.substr(dot + 1));
}

}  // namespace vantor::platform::ui
