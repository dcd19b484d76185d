// Display scaling of the window's pixel sizes and pictures.
#include "platform/ui/dpi_scale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vantor::platform::ui {
namespace {

TEST(DpiScale, PixelSizesFollowTheResolution) {
  struct Case {
    int pixels, dpi, expected;
  };
  const Case cases[] = {
      {20, 96, 20},    {20, 120, 25},   {20, 144, 30},   {20, 192, 40},  // the status font
      {245, 120, 306}, {294, 144, 441}, {245, 192, 490},                 // the picture
      {10, 120, 13},   {-10, 120, -13}, {-13, 120, -16},                 // halves away from zero
      {0, 192, 0},     {20, 0, 20},     {20, -1, 20},                    // resolution not known
      {20, 72, 15},    {245, 72, 184},  {-13, 72, -10},                  // below 96 dpi: shrinks
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScaleForDpi(c.pixels, c.dpi), c.expected) << c.pixels << " px at " << c.dpi << " dpi";
}

TEST(DpiScale, RectanglesScalePositionAndSizeEachOnTheirOwn) {
  struct Case {
    Rect at96;
    int dpi;
    Rect expected;
  };
  const Case cases[] = {
      // The main dialog's client area (444 x 417 dialog units at 6 x 16 pixel base units).
      {{0, 0, 666, 834}, 96, {0, 0, 666, 834}},
      {{0, 0, 666, 834}, 120, {0, 0, 833, 1043}},
      {{0, 0, 666, 834}, 144, {0, 0, 999, 1251}},
      {{0, 0, 666, 834}, 192, {0, 0, 1332, 1668}},
      // The progress bar (28, 367, 383 x 11 units): 52.5 and 917.5 round up, and so do the
      // size's 718.75 and 27.5 on their own, not the right edge's 771.25.
      {{42, 734, 617, 756}, 120, {53, 918, 772, 946}},
      {{42, 734, 617, 756}, 144, {63, 1101, 926, 1134}},
      // Two boxes of one width keep one width wherever they start.
      {{1, 0, 6, 2}, 120, {1, 0, 7, 3}},
      {{2, 0, 7, 2}, 120, {3, 0, 9, 3}},
      {{42, 734, 617, 756}, 0, {42, 734, 617, 756}},  // resolution not known
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScaleRectForDpi(c.at96, c.dpi), c.expected)
        << c.at96.left << "," << c.at96.top << "," << c.at96.right << "," << c.at96.bottom << " at "
        << c.dpi << " dpi";
}

TEST(DpiScale, PictureDoubledAt192DpiInterpolatesBetweenPixelCentres) {
  Bitmap b;
  b.width = 2;
  b.height = 1;
  b.bits_per_pixel = 32;
  b.pixels = {0xFF000000u, 0x00FFFFFFu};  // opaque black, transparent white
  const Bitmap out = ScaleBitmapForDpi(b, 192);
  EXPECT_EQ(out.width, 4);
  EXPECT_EQ(out.height, 2);
  EXPECT_EQ(out.bits_per_pixel, 32);
  const std::vector<std::uint32_t> row = {0xFF000000u, 0xBF404040u, 0x40BFBFBFu, 0x00FFFFFFu};
  ASSERT_EQ(out.pixels.size(), 8u);
  EXPECT_EQ(std::vector<std::uint32_t>(out.pixels.begin(), out.pixels.begin() + 4), row);
  EXPECT_EQ(std::vector<std::uint32_t>(out.pixels.begin() + 4, out.pixels.end()), row);
}

TEST(DpiScale, PictureAt96DpiIsUnchangedAndOneColourStaysOneColour) {
  Bitmap b;
  b.width = 3;
  b.height = 2;
  b.pixels = {1, 2, 3, 4, 5, 6};
  const Bitmap same = ScaleBitmapForDpi(b, 96);
  EXPECT_EQ(same.width, 3);
  EXPECT_EQ(same.height, 2);
  EXPECT_EQ(same.pixels, b.pixels);

  Bitmap solid;
  solid.width = 40;
  solid.height = 30;
  solid.solid = 0x1C1D22u;
  const Bitmap big = ScaleBitmapForDpi(solid, 144);
  EXPECT_EQ(big.width, 60);
  EXPECT_EQ(big.height, 45);
  EXPECT_TRUE(big.pixels.empty());
  EXPECT_EQ(big.At(59, 44), 0x1C1D22u);
}

}  // namespace
}  // namespace vantor::platform::ui
