// The PNG files of the desktop icons, read back by gdk-pixbuf (libpng), the decoder the desktop
// itself uses: every pixel as drawn, alpha as given, and the icon drawn at 48 px the same as the
// dialog's own icon.
#include "tools/png_writer.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/artwork.h"

namespace {

using vantor::platform::ui::Bitmap;

struct PixbufDeleter {
  void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

// Decodes `png` with gdk-pixbuf's PNG loader; null (and a test failure) when it refuses it.
Pixbuf Decode(const std::vector<unsigned char>& png) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
  if (!loader) {
    ADD_FAILURE() << "no PNG loader: " << error->message;
    g_error_free(error);
    return nullptr;
  }
  const bool ok = gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) &&
                  gdk_pixbuf_loader_close(loader, &error);
  Pixbuf result;
  if (ok) {
    result.reset(gdk_pixbuf_loader_get_pixbuf(loader));
    g_object_ref(result.get());
  } else {
    ADD_FAILURE() << "gdk-pixbuf refuses the PNG: " << error->message;
    g_error_free(error);
  }
  g_object_unref(loader);
  return result;
}

// Compares every pixel of the decoded picture with the bitmap (0xAARRGGBB, or opaque below 32
// bits per pixel); returns how many differ.
int DifferingPixels(const GdkPixbuf* pb, const Bitmap& b) {
  EXPECT_EQ(gdk_pixbuf_get_width(pb), b.width);
  EXPECT_EQ(gdk_pixbuf_get_height(pb), b.height);
  EXPECT_EQ(gdk_pixbuf_get_n_channels(pb), 4);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pb));
  if (gdk_pixbuf_get_width(pb) != b.width || gdk_pixbuf_get_height(pb) != b.height) return -1;
  const guchar* pixels = gdk_pixbuf_read_pixels(pb);
  const int stride = gdk_pixbuf_get_rowstride(pb);
  int differing = 0;
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) {
      const guchar* p = pixels + y * stride + x * 4;
      const std::uint32_t want = b.At(x, y);
      const std::uint32_t alpha = b.bits_per_pixel == 32 ? want >> 24 : 0xFF;
      const std::uint32_t got = (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) |
                                (std::uint32_t{p[1]} << 8) | p[2];
      if (got != ((alpha << 24) | (want & 0xFFFFFF))) ++differing;
    }
  }
  return differing;
}

TEST(PngWriter, TheDecoderReadsBackEveryPixel) {
  // A 32-bit picture with every alpha and colour channel varying, a 24-bit one (opaque), and a
  // picture of one colour without pixel storage; odd sizes, so no row lines up by chance.
  Bitmap gradient{37, 11, 32, {}, std::nullopt};
  for (int y = 0; y < gradient.height; ++y)
    for (int x = 0; x < gradient.width; ++x)
      gradient.pixels.push_back((std::uint32_t(x * 7) << 24) | (std::uint32_t(y * 23) << 16) |
                                (std::uint32_t(x * y) << 8) | std::uint32_t(255 - x));
  Bitmap opaque = gradient;
  opaque.bits_per_pixel = 24;
  const Bitmap solid{5, 3, 24, {}, 0x00123456u};
  struct Case {
    std::string name;
    Bitmap bitmap;
  };
  for (const Case& c : {Case{"32-bit", gradient}, Case{"24-bit", opaque}, Case{"solid", solid}}) {
    SCOPED_TRACE(c.name);
    const Pixbuf pb = Decode(vantor::tools::EncodePng(c.bitmap));
    ASSERT_TRUE(pb);
    EXPECT_EQ(DifferingPixels(pb.get(), c.bitmap), 0);
  }
}

TEST(PngWriter, DesktopIconsAreTheDialogsIconDrawnAtEachSize) {
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    const Bitmap drawn = vantor::ui::DrawIconImage(size);
    const Pixbuf pb = Decode(vantor::tools::EncodePng(drawn));
    ASSERT_TRUE(pb);
    EXPECT_EQ(DifferingPixels(pb.get(), drawn), 0);
  }
  // The 48 px icon of the desktop is the dialog's 48 px, 32-bit icon.
  const auto icon = vantor::ui::DrawAppIcon();
  ASSERT_FALSE(icon.images.empty());
  const Bitmap& dialog48 = icon.images.front();
  ASSERT_EQ(dialog48.width, 48);
  ASSERT_EQ(dialog48.bits_per_pixel, 32);
  EXPECT_EQ(vantor::ui::DrawIconImage(48).pixels, dialog48.pixels);
}

}  // namespace
