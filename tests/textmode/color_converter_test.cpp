/*
 * Checks the colour conversion in two stages: first the choice of a cell for one 6-bit colour,
 * then the averaging of pixel blocks that leads to such a colour. Literal cells pin
 * cell_for_colour, which in turn is the reference for the built table. The block samplers are then
 * compared with entries of that table, so their test depends on a build but not on which glyph was
 * chosen. A cell holds the character in its low byte, the foreground in bits 8 to 11 and the
 * background in the top four.
 */
#include "textmode/colour_converter.h"

#include <gtest/gtest.h>

namespace {

uint32_t pixel(int r, int g, int b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }

TEST(ColorConverter, CellsForColours) {
  struct Case {
    int r, g, b;
    uint16_t cell;
  };
  const Case cases[] = {
      {0, 0, 0, 0x00DB},     {63, 63, 63, 0x0FDB}, {42, 42, 42, 0x07DB},
      {41, 41, 41, 0x77B0},  // the quarter mix of 7 with itself truncates to 41 and wins
      {32, 32, 32, 0x07B2},  // three quarters light grey over black
      {21, 21, 21, 0x36B1},  // dark grey: nearest solid is brown, best mix cyan; 8 never used
      {63, 0, 0, 0x4CB1},
  };
  // There is no build call here, so cell_for_colour has to work without the table.
  ColorConverter colour;
  for (const Case& c : cases) {
    EXPECT_EQ(colour.cell_for_colour(c.r, c.g, c.b), c.cell) << c.r << "," << c.g << "," << c.b;
  }
}

TEST(ColorConverter, TableIsCellForColourOfEveryEntry) {
  // The table made at build time, which is what the show reads.
  ColorConverter colour;
  colour.build(0);
  colour.build(0xFFFF);
  int mismatches = 0;
  for (int r = 0; r < 64; ++r) {
    for (int g = 0; g < 64; ++g) {
      for (int b = 0; b < 64; ++b) {
        const uint16_t expected = colour.cell_for_colour(r, g, b);
        const uint16_t got = colour.table[r * 4096 + g * 64 + b];
        // Every mismatch is counted but only the first five are printed, as a broken table could
        // otherwise report 262144 lines.
        if (got != expected && ++mismatches <= 5) {
          ADD_FAILURE() << r << "," << g << "," << b << ": " << std::hex << got << " != " << expected;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(ColorConverter, UsesOnlyBlocksAndShadesAndNeverColourEight) {
  ColorConverter colour;
  colour.build(0xFFFF);
  for (int i = 0; i < 64 * 64 * 64; ++i) {
    const int ch = colour.table[i] & 0xFF;
    const int fg = (colour.table[i] >> 8) & 15;
    const int bg = colour.table[i] >> 12;
    ASSERT_TRUE(ch == 219 || ch == 176 || ch == 177 || ch == 178) << i;
    ASSERT_TRUE(fg != 8 && bg != 8) << i;
    // Equal colours are allowed for shades: 0x77B0 is shade 176 with 7 on 7. A full block hides
    // its background, which is therefore fixed at 0.
    if (ch == 219) ASSERT_EQ(bg, 0) << i;
    else ASSERT_GE(fg, bg) << i;  // the higher colour number in front
  }
}

TEST(ColorConverter, BlocksAverageEachChannelWithoutCarries) {
  ColorConverter colour;
  colour.build(0xFFFF);
  auto expect_cell = [&](int r6, int g6, int b6) { return colour.table[r6 * 4096 + g6 * 64 + b6]; };

  struct Case {
    const char* what;
    uint32_t pixels[16];
    // Sixteen 8-bit values are summed and shifted right by 6: a single 255 gives 3, and sixteen
    // give 4080 >> 6 = 63.
    int r6, g6, b6;  // expected 6-bit average
  };
  const uint32_t white = pixel(255, 255, 255);
  const uint32_t red = pixel(255, 0, 0);
  const uint32_t blue = pixel(0, 0, 255);
  const Case cases[] = {
      {"all white", {white, white, white, white, white, white, white, white, white, white, white,
                     white, white, white, white, white}, 63, 63, 63},
      {"only byte 3", {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u,
                       0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u,
                       0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u,
                       0xFF000000u}, 0, 0, 0},
      {"one white of sixteen", {white}, 3, 3, 3},
      {"full red", {red, red, red, red, red, red, red, red, red, red, red, red, red, red, red, red},
       63, 0, 0},
      {"full blue", {blue, blue, blue, blue, blue, blue, blue, blue, blue, blue, blue, blue, blue,
                     blue, blue, blue}, 0, 0, 63},
      {"last pixel counts", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, pixel(0, 255, 128)}, 0, 3, 2},
  };
  const CellRect rect{0, 0, 4, 4};
  for (const Case& c : cases) {
    uint16_t cell = 0;
    colour.convert_4x4(c.pixels, &rect, 4, 0, 0, &cell);
    EXPECT_EQ(cell, expect_cell(c.r6, c.g6, c.b6)) << c.what;
  }

  // A uniform block in a console colour is that colour's full block.
  for (int i = 0; i < 16; ++i) {
    if (i == 8) continue;
    const PaletteEntry& p = text_palette[i];
    uint32_t block[16];
    // The low two bits are set to show that they are dropped: level 42 becomes 171, and 16 x 171
    // >> 6 is 42 again.
    for (uint32_t& px : block) px = pixel(p.r * 4 + 3, p.g * 4 + 3, p.b * 4 + 3);
    uint16_t cell = 0;
    colour.convert_4x4(block, &rect, 4, 0, 0, &cell);
    EXPECT_EQ(cell, i * 256 + 219) << "colour " << i;
  }

  // 2 x 2: sum >> 2 per channel; 1 x 1: the pixel itself.
  const uint32_t quad[4] = {pixel(255, 0, 3), pixel(255, 64, 0), pixel(0, 64, 0), pixel(0, 0, 255)};
  uint16_t cell = 0;
  const CellRect two{0, 0, 2, 2};
  colour.convert_2x2(quad, &two, 2, 0, 0, &cell);
  // Red sums to 510, giving 127 and then 31; green 128 gives 32 and then 8; blue 258 gives 64 and
  // then 16.
  EXPECT_EQ(cell, expect_cell(127 >> 2, 32 >> 2, 64 >> 2));
  const CellRect one{0, 0, 1, 1};
  colour.convert_1x1(quad + 1, &one, 1, 0, 0, &cell);
  EXPECT_EQ(cell, expect_cell(63, 16, 0));
}

}  // namespace
