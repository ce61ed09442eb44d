#include "textmode/cell_image.h"

#include <gtest/gtest.h>

#include "textmode/glyph_font.h"

namespace {

TEST(CellImage, ConsoleColoursAtEightBits) {
  struct Case {
    int index;
    Rgb8 rgb;
  };
  const Case cases[] = {{0, {0, 0, 0}},     {6, {170, 85, 0}},     {7, {170, 170, 170}},
                        {8, {85, 85, 85}},  {9, {85, 85, 255}},    {15, {255, 255, 255}}};
  for (const Case& c : cases) {
    const Rgb8 got = cell_colour(c.index);
    EXPECT_TRUE(got.r == c.rgb.r && got.g == c.rgb.g && got.b == c.rgb.b)
        << c.index << ": " << int(got.r) << "," << int(got.g) << "," << int(got.b);
  }
}

TEST(CellImage, GlyphPixelsTakeForegroundAndTheRestBackground) {
  // Two cells of a three-cell-wide buffer: left half block white on blue,
  // then a full block in dark grey; the third column is outside the image.
  const uint16_t cells[] = {0x1FDD, 0x08DB, 0x0000, 0x4E41, 0x0020, 0x0000};
  const std::vector<uint8_t> rgb = cells_to_rgb(cells, 2, 2, 3);
  ASSERT_EQ(rgb.size(), size_t(16 * 24 * 3));
  auto at = [&](int x, int y) {
    const uint8_t* p = &rgb[(y * 16 + x) * 3];
    return (p[0] << 16) | (p[1] << 8) | p[2];
  };
  EXPECT_EQ(at(0, 0), 0xFFFFFF);
  EXPECT_EQ(at(3, 11), 0xFFFFFF);
  EXPECT_EQ(at(4, 0), 0x0000AA);
  EXPECT_EQ(at(8, 5), 0x555555);
  EXPECT_EQ(at(15, 11), 0x555555);
  // Second row: 'A' yellow on red, pixel by pixel from the font.
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool set = (glyph_font['A' * 12 + y] >> x) & 1;
      ASSERT_EQ(at(x, 12 + y), set ? 0xFFFF55 : 0xAA0000) << x << "," << y;
    }
  }
  EXPECT_EQ(at(12, 18), 0x000000);  // space, black on black
  EXPECT_TRUE(cells_to_rgb(cells, 0, 2, 3).empty());
}

}  // namespace
