// The application icon as the desktop shows it: the controller on a transparent surround inside
// the hicolor theme's margin of 1/16 of the size, and at 16 and 24 px still a controller (a dark
// cross of a direction pad on a light body, a green key, two grips apart) rather than a blob.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ui/artwork.h"

namespace {

using vantor::platform::ui::Bitmap;
using vantor::ui::IconVariant;

std::uint32_t Alpha(std::uint32_t p) {
  return p >> 24;
}
int Red(std::uint32_t p) {
  return static_cast<int>((p >> 16) & 0xFF);
}
int Green(std::uint32_t p) {
  return static_cast<int>((p >> 8) & 0xFF);
}
int Blue(std::uint32_t p) {
  return static_cast<int>(p & 0xFF);
}
int Luma(std::uint32_t p) {
  return (Red(p) * 299 + Green(p) * 587 + Blue(p) * 114) / 1000;
}

TEST(Icon, TheSurroundIsTransparentInsideTheThemesMargin) {
  struct Case {
    int size, margin;
  };
  for (const IconVariant variant : {IconVariant::kDialog, IconVariant::kStation}) {
    for (const Case c : {Case{16, 1}, Case{24, 1}, Case{32, 2}, Case{48, 3}, Case{64, 4},
                         Case{128, 8}, Case{256, 16}}) {
      SCOPED_TRACE(testing::Message() << c.size << " px, variant " << static_cast<int>(variant));
      const Bitmap b = vantor::ui::DrawIconImage(c.size, variant);
      ASSERT_EQ(b.width, c.size);
      ASSERT_EQ(b.height, c.size);
      ASSERT_EQ(b.bits_per_pixel, 32);
      int in_margin = 0, opaque = 0, clear = 0;
      for (int y = 0; y < c.size; ++y) {
        for (int x = 0; x < c.size; ++x) {
          const std::uint32_t a = Alpha(b.At(x, y));
          const bool margin =
              x < c.margin || y < c.margin || x >= c.size - c.margin || y >= c.size - c.margin;
          if (margin && a != 0) ++in_margin;
          if (a == 0xFF) ++opaque;
          if (a == 0) ++clear;
        }
      }
      EXPECT_EQ(in_margin, 0) << "pixels drawn in the margin";
      // A transparent surround (the old icon was an opaque square), and a drawing within it.
      EXPECT_GT(clear, c.size * c.size / 4);
      EXPECT_GT(opaque, c.size * c.size / 4);
      // A transparent pixel carries no colour, as image viewers expect.
      EXPECT_EQ(b.At(0, 0), 0u);
    }
  }
}

TEST(Icon, TheStationsVariantIsTheControllerWithATileBadgeInItsCorner) {
  // Drawing space 160 units: the badge is the dark square from 86 to 150 in both directions, its
  // four tiles 24 units wide at 92 and 120, three green and the last light.
  for (const int size : {16, 24, 32, 48, 256}) {
    SCOPED_TRACE(size);
    const Bitmap dialog = vantor::ui::DrawIconImage(size);
    const Bitmap station = vantor::ui::DrawIconImage(size, IconVariant::kStation);
    ASSERT_EQ(station.width, size);
    ASSERT_EQ(station.height, size);
    const double unit = size / 160.0;
    // Outside the badge's corner (less a pixel of its edge's smoothing) the same controller.
    const int corner = static_cast<int>(86 * unit) - 1;
    int differ_outside = 0, green = 0, dark = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const std::uint32_t p = station.At(x, y);
        if (x < corner || y < corner) {
          if (p != dialog.At(x, y)) ++differ_outside;
          continue;
        }
        if (Alpha(p) == 0xFF && Green(p) > 150 && Red(p) < 120 && Blue(p) < 120) ++green;
        if (Alpha(p) == 0xFF && Luma(p) < 60) ++dark;
      }
    }
    EXPECT_EQ(differ_outside, 0);
    // Three green tiles of 24 × 24 units: at least half of their area in whole green pixels.
    EXPECT_GE(green, static_cast<int>(3 * 24 * 24 * unit * unit / 2));
    EXPECT_GT(dark, 0) << "no dark badge round the tiles";
    if (size < 24) continue;
    // Each tile's centre, from 24 px up, where a tile is several pixels wide.
    for (int i = 0; i < 4; ++i) {
      const int x = static_cast<int>((104 + (i % 2) * 28) * unit);
      const int y = static_cast<int>((104 + (i / 2) * 28) * unit);
      const std::uint32_t p = station.At(x, y);
      SCOPED_TRACE(testing::Message() << "tile " << i << ": 0x" << std::hex << p);
      EXPECT_EQ(Alpha(p), 0xFFu);
      if (i < 3) {
        EXPECT_GT(Green(p), 150);
        EXPECT_LT(Red(p), 120);
      } else {
        EXPECT_GT(Luma(p), 150);
      }
    }
  }
  // The scalable icon is the same drawing: the dialog's shapes, then the badge's five.
  const std::string dialog_svg = vantor::ui::DrawIconSvg();
  const std::string station_svg = vantor::ui::DrawIconSvg(IconVariant::kStation);
  ASSERT_EQ(station_svg.rfind("</svg>"), station_svg.size() - 7);
  EXPECT_EQ(station_svg.substr(0, dialog_svg.size() - 7),
            dialog_svg.substr(0, dialog_svg.size() - 7));
  const std::string badge = station_svg.substr(dialog_svg.size() - 7);
  std::size_t rects = 0;
  for (std::size_t at = badge.find("<rect"); at != std::string::npos;
       at = badge.find("<rect", at + 1))
    ++rects;
  EXPECT_EQ(rects, 5u);
}

TEST(Icon, StaysLegibleAtSixteenAndTwentyFourPixels) {
  enum Kind { kDark, kLight, kGreenKey, kClear };
  struct Probe {
    int size, x, y;
    Kind kind;
    const char* what;
  };
  const Probe probes[] = {
      // 16 px: the pad's cross is one pixel wide round (4, 6), its diagonals are body.
      {16, 4, 6, kDark, "pad centre"},
      {16, 4, 5, kDark, "pad, upper arm"},
      {16, 4, 7, kDark, "pad, lower arm"},
      {16, 3, 6, kDark, "pad, left arm"},
      {16, 5, 6, kDark, "pad, right arm"},
      {16, 3, 5, kLight, "body above left of the pad"},
      {16, 5, 5, kLight, "body above right of the pad"},
      {16, 3, 7, kLight, "body below left of the pad"},
      {16, 5, 7, kLight, "body below right of the pad"},
      {16, 7, 6, kLight, "body in the middle"},
      {16, 11, 5, kGreenKey, "A key"},
      {16, 12, 6, kGreenKey, "A key"},
      {16, 9, 7, kDark, "the other face key"},
      {16, 6, 4, kDark, "outline along the top"},
      {16, 4, 11, kDark, "outline under the left grip"},
      {16, 11, 11, kDark, "outline under the right grip"},
      {16, 7, 11, kClear, "gap between the grips"},
      {16, 8, 11, kClear, "gap between the grips"},
      {16, 8, 2, kClear, "above the controller"},
      // 24 px: the pad's arms on column 6 and row 9.
      {24, 6, 9, kDark, "pad centre"},
      {24, 6, 7, kDark, "pad, upper arm"},
      {24, 6, 11, kDark, "pad, lower arm"},
      {24, 4, 9, kDark, "pad, left arm"},
      {24, 8, 9, kDark, "pad, right arm"},
      {24, 8, 7, kLight, "body above right of the pad"},
      {24, 4, 11, kLight, "body below left of the pad"},
      {24, 8, 11, kLight, "body below right of the pad"},
      {24, 17, 8, kGreenKey, "A key"},
      {24, 18, 9, kGreenKey, "A key"},
      {24, 14, 11, kDark, "the other face key"},
      {24, 11, 11, kLight, "body between the keys"},
      {24, 10, 6, kDark, "outline along the top"},
      {24, 6, 16, kLight, "left grip"},
      {24, 17, 16, kLight, "right grip"},
      {24, 11, 16, kClear, "gap between the grips"},
      {24, 12, 16, kClear, "gap between the grips"},
  };
  for (const int size : {16, 24}) {
    const Bitmap b = vantor::ui::DrawIconImage(size);
    for (const Probe& p : probes) {
      if (p.size != size) continue;
      const std::uint32_t px = b.At(p.x, p.y);
      SCOPED_TRACE(testing::Message() << size << " px, (" << p.x << ", " << p.y << ") " << p.what
                                      << ": 0x" << std::hex << px);
      switch (p.kind) {
        case kDark:
          EXPECT_EQ(Alpha(px), 0xFFu);
          EXPECT_LT(Luma(px), 80);
          break;
        case kLight:
          EXPECT_EQ(Alpha(px), 0xFFu);
          EXPECT_GT(Luma(px), 150);
          break;
        case kGreenKey:
          EXPECT_EQ(Alpha(px), 0xFFu);
          EXPECT_GT(Green(px), 150);
          EXPECT_LT(Red(px), 120);
          EXPECT_LT(Blue(px), 120);
          break;
        case kClear:
          EXPECT_EQ(Alpha(px), 0u);
          break;
      }
    }
  }
}

TEST(Icon, TheWindowsIconsSmallImagesKeepTheSurround) {
  // The 8-bit images of the program's icon hold only whole or no coverage, for the icon file's
  // one-bit mask: the surround is left out, the body is whole.
  for (const IconVariant variant : {IconVariant::kDialog, IconVariant::kStation}) {
    const auto icon = vantor::ui::DrawAppIcon(variant);
    int eight_bit = 0;
    for (const Bitmap& b : icon.images) {
      if (b.bits_per_pixel != 8) continue;
      ++eight_bit;
      SCOPED_TRACE(testing::Message() << b.width << " px, variant " << static_cast<int>(variant));
      EXPECT_EQ(Alpha(b.At(0, 0)), 0u);
      EXPECT_EQ(Alpha(b.At(b.width / 2, b.height / 2)), 0xFFu);
      for (const std::uint32_t p : b.pixels) EXPECT_TRUE(Alpha(p) == 0 || Alpha(p) == 0xFF);
    }
    EXPECT_EQ(eight_bit, 2);  // 32 and 16 px
  }
}

}  // namespace
