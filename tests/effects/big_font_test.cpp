/*
 * Checks a bitmap font from its cells up to bobbing lines of text. Each cell is 20 x 26 bytes, one
 * per pixel, holding ink, outline or 0, and surrounds an 18 x 24 glyph from the image with a
 * one-pixel border. bigfont_init builds the cells for codes 32 to 255 and bigfont_free drops them,
 * so the fixture wraps each drawing test in that pair, while the outline tests bring a cell of
 * their own. Expected text frames are composed with draw_big_glyph, so those tests rely on the
 * glyph tests before them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "effects/big_font.h"

namespace {

class BigFont : public ::testing::Test {
 protected:
  void SetUp() override {
    bigfont_init();
    frame.assign(320 * 200, 0);
  }
  void TearDown() override { bigfont_free(); }
  // Valid for codes 32 to 255 only, and only between bigfont_init and bigfont_free.
  const uint8_t* cell(int code) const { return bigfont_cells[code - 32]; }
  uint32_t at(int x, int y) const { return frame[y * 320 + x]; }
  // Heap-sized exactly, so a write outside the frame is caught.
  std::vector<uint32_t> frame;
};

// Outline bytes do not count, so a cell passes only if the glyph itself has pixels.
bool has_ink(const uint8_t* cell) {
  for (int i = 0; i < bigfont_cell_w * bigfont_cell_h; ++i) {
    if (cell[i] == bigfont_ink) return true;
  }
  return false;
}

TEST(BigFontOutline, IsOneCellWideAndEarlierOutlineIsNotInk) {
  // One ink byte: its eight neighbours become outline, nothing further out
  // (had the outline counted as ink, it would keep growing down and right).
  std::vector<uint8_t> cell(bigfont_cell_w * bigfont_cell_h, 0);
  // Cells are stored row by row, 20 bytes each, so this is column 10 of row 10.
  cell[20 * 10 + 10] = bigfont_ink;
  bigfont_outline_cell(cell.data());
  for (int y = 0; y < bigfont_cell_h; ++y) {
    for (int x = 0; x < bigfont_cell_w; ++x) {
      const bool centre = x == 10 && y == 10;
      const bool ring = !centre && x >= 9 && x <= 11 && y >= 9 && y <= 11;
      const uint8_t want = centre ? bigfont_ink : ring ? bigfont_outline : 0;
      EXPECT_EQ(cell[20 * y + x], want) << x << "," << y;
    }
  }
}

TEST(BigFontOutline, InkAtTheCellEdgeHasNoNeighboursOutside) {
  std::vector<uint8_t> cell(bigfont_cell_w * bigfont_cell_h, 0);
  // The cell has exactly 520 bytes. A neighbour left of the first byte or right of the last would
  // lie outside the vector, so the outline step has to check its bounds.
  cell[0] = bigfont_ink;  // top-left corner
  cell[20 * 25 + 19] = bigfont_ink;  // bottom-right corner
  bigfont_outline_cell(cell.data());
  EXPECT_EQ(cell[1], bigfont_outline);
  EXPECT_EQ(cell[20], bigfont_outline);
  EXPECT_EQ(cell[21], bigfont_outline);
  EXPECT_EQ(cell[20 * 24 + 18], bigfont_outline);  // diagonally above-left of ink
  EXPECT_EQ(cell[20 * 25 + 18], bigfont_outline);
  EXPECT_EQ(cell[2], 0);
}

TEST_F(BigFont, CellsMatchTheImageWithAOnePixelOutline) {
  // Every cell: ink where the image has ink (shifted by one), outline
  // exactly where a non-ink byte touches ink, a clear border otherwise.
  for (int code = 32; code <= 255; ++code) {
    const uint8_t* c = cell(code);
    ASSERT_NE(c, nullptr);
    for (int y = 0; y < bigfont_cell_h; ++y) {
      for (int x = 0; x < bigfont_cell_w; ++x) {
        const bool inside = x >= 1 && x <= 18 && y >= 1 && y <= 24;
        // The first four strings of the image are its header, so cell row 1 reads string 4. Glyphs
        // lie side by side, 18 characters each, with 'a' as the background: 'A' (65) starts at 18
        // x 33 = 594. Testing inside first keeps the indices from going negative on the border.
        const bool image_ink = inside && bigfont_image[4 + y - 1][18 * (code - 32) + x - 1] != 'a';
        bool touches = false;
        for (int ny = y - 1; ny <= y + 1; ++ny) {
          for (int nx = x - 1; nx <= x + 1; ++nx) {
            if (nx >= 1 && nx <= 18 && ny >= 1 && ny <= 24 &&
                bigfont_image[4 + ny - 1][18 * (code - 32) + nx - 1] != 'a') {
              touches = true;
            }
          }
        }
        // Ink wins over outline, since an ink byte usually touches other ink as well.
        const uint8_t want = image_ink ? bigfont_ink : touches ? bigfont_outline : 0;
        ASSERT_EQ(c[20 * y + x], want) << "code " << code << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(BigFont, OnlyTheListedCodesHaveGlyphs) {
  // Codes that are not listed, the lower-case letters 97 to 122 among them, still have a cell, but
  // without ink.
  std::set<int> listed;
  for (int c = 33; c <= 96; ++c) listed.insert(c);
  for (int c = 123; c <= 126; ++c) listed.insert(c);
  listed.insert({196, 197, 214});
  for (int code = 32; code <= 255; ++code) {
    EXPECT_EQ(has_ink(cell(code)), listed.count(code) > 0) << code;
  }
  EXPECT_EQ(std::strlen(bigfont_image[4]), static_cast<size_t>(bigfont_image_width));
  EXPECT_STREQ(bigfont_image[0], "a");
  EXPECT_STREQ(bigfont_image[3], "#ffffff");
}

TEST_F(BigFont, GlyphAddsTintedInkAndOutline) {
  draw_big_glyph(frame.data(), 'A', 100, 50);
  // The tint depends on the code. For 'A' (65) red is 80 + (49 / 2) % 64 = 104 and green is 80 +
  // 32 + 260 % 64 = 116, with blue fixed at 80. The outline is 48 darker in each channel.
  const uint32_t ink = 104 | 116 << 8 | 80 << 16;
  const uint32_t outline = 56 | 68 << 8 | 32 << 16;
  int inks = 0, outlines = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint32_t p = at(x, y);
      const bool in_cell = x >= 100 && x < 120 && y >= 50 && y < 76;
      if (!in_cell) {
        ASSERT_EQ(p, 0u) << x << "," << y;
        continue;
      }
      const uint8_t v = cell('A')[20 * (y - 50) + x - 100];
      ASSERT_EQ(p, v == bigfont_ink ? ink : v == bigfont_outline ? outline : 0u) << x << "," << y;
      inks += v == bigfont_ink;
      outlines += v == bigfont_outline;
    }
  }
  // The loop above would also pass with an empty cell; these counts make sure that a glyph was
  // drawn.
  EXPECT_GT(inks, 100);
  EXPECT_GT(outlines, 50);
}

TEST_F(BigFont, GlyphSaturatesAndKeepsByteThree) {
  // Chosen so that green and blue overflow while red does not, which shows that each channel is
  // clamped on its own.
  std::fill(frame.begin(), frame.end(), 0xAB000000u | 250 << 16 | 200 << 8 | 10);
  draw_big_glyph(frame.data(), 'H', 0, 0);
  // At an ink byte of cell 'H' (72): red 10 + 80 + 28, green 200 + 80 + 32 + 32, blue 250 + 80.
  int ink = 0;
  while (cell('H')[ink] != bigfont_ink) ++ink;
  // The offset in the cell is also the place in the frame, because the glyph is drawn at (0, 0).
  EXPECT_EQ(at(ink % 20, ink / 20), 0xAB000000u | 255 << 16 | 255 << 8 | 118);
  EXPECT_EQ(at(0, 0), 0xAB000000u | 250 << 16 | 200 << 8 | 10);  // transparent border
}

TEST_F(BigFont, ClippingAtEveryEdge) {
  // Against the unclipped cell: every frame pixel under the placed cell
  // gets that cell byte's colour, every other pixel stays clear.
  struct Case {
    int x, y;
  };
  // At x = -19 only the cell's last column is visible, at 319 only its first; y = -25 and 199 do
  // the same for rows. The last two positions cut off two edges at once.
  const Case cases[] = {{-19, 50}, {-10, 50}, {310, 50}, {319, 50}, {150, -25},
                        {150, -5},  {150, 190}, {150, 199}, {-15, -20}, {305, 185}};
  const int code = 'M';
  // For 'M' (77) this gives red 80 + 30 = 110 and green 112 + 308 % 64 = 164.
  const uint32_t r = 80 + ((code - 16) / 2) % 64, g = 80 + 32 + (4 * code) % 64;
  const uint32_t ink = r | g << 8 | 80 << 16;
  const uint32_t outline = (r - 48) | (g - 48) << 8 | 32 << 16;
  for (const Case& c : cases) {
    std::fill(frame.begin(), frame.end(), 0);
    draw_big_glyph(frame.data(), code, c.x, c.y);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const int cx = x - c.x, cy = y - c.y;
        uint32_t want = 0;
        if (cx >= 0 && cx < 20 && cy >= 0 && cy < 26) {
          const uint8_t v = cell(code)[20 * cy + cx];
          want = v == bigfont_ink ? ink : v == bigfont_outline ? outline : 0;
        }
        ASSERT_EQ(at(x, y), want) << "glyph at " << c.x << "," << c.y << " pixel " << x << "," << y;
      }
    }
  }
}

TEST_F(BigFont, RejectedGlyphsDrawNothing) {
  // Each value is the first one past its limit, apart from the negative code: 31 and 256 have no
  // cell, and at x = -20 or y = -26 the cell has just left the frame.
  const int cases[][3] = {{31, 0, 0},   {256, 0, 0}, {-65, 0, 0},   {'M', 320, 0},
                          {'M', 0, 200}, {'M', -20, 0}, {'M', 0, -26}};
  for (const auto& c : cases) {
    draw_big_glyph(frame.data(), c[0], c[1], c[2]);
    for (uint32_t p : frame) ASSERT_EQ(p, 0u) << c[0] << " at " << c[1] << "," << c[2];
  }
  // TearDown frees once more after this, so bigfont_free must also accept being called with the
  // cells already gone.
  bigfont_free();
  draw_big_glyph(frame.data(), 'M', 0, 0);  // no cells: nothing, and no crash
  for (uint32_t p : frame) ASSERT_EQ(p, 0u);
}

TEST_F(BigFont, CentredTextFlatAtTimeZeroAndBobbingOtherwise) {
  std::vector<uint32_t> want(320 * 200, 0);
  // "AB" centred on 160 starts at x 140; glyph tops at cy - 13.
  draw_big_text_centred(frame.data(), "AB", 160, 100, 0);
  draw_big_glyph(want.data(), 'A', 140, 87);
  draw_big_glyph(want.data(), 'B', 160, 87);
  EXPECT_EQ(frame, want);

  // t = 1000: phase (100 + 87 + 150) x 0.075 = 25.275 rad, cos 0.99, so 4 down.
  std::fill(frame.begin(), frame.end(), 0);
  std::fill(want.begin(), want.end(), 0);
  draw_big_text_centred(frame.data(), "A", 160, 100, 1000);
  // A single glyph, 20 wide, starts at 160 - 10 = 150, and its top is 87 + 4 = 91.
  draw_big_glyph(want.data(), 'A', 150, 91);
  EXPECT_EQ(frame, want);

  std::fill(frame.begin(), frame.end(), 0);
  draw_big_text_centred(frame.data(), "", 160, 100, 1000);
  // Spaces have an empty cell, so they take up width but add no light.
  draw_big_text_centred(frame.data(), "   ", 160, 100, 1000);
  for (uint32_t p : frame) ASSERT_EQ(p, 0u);
}

TEST_F(BigFont, BobbingStaysWithinFivePixels) {
  // A long line over many times: every glyph's top row of ink lies within
  // 5 pixels of the flat line's.
  std::vector<uint32_t> flat(320 * 200, 0);
  draw_big_glyph(flat.data(), 'I', 0, 0);
  // Finds the first lit row in column 9 of an unmoved 'I'. The search has no end check and relies
  // on the glyph crossing that column.
  int ink_top = 0;
  while (flat[ink_top * 320 + 9] == 0) ++ink_top;
  for (int t = 1; t < 3000; t += 37) {
    std::fill(frame.begin(), frame.end(), 0);
    // Sixteen glyphs of 20 pixels fill the 320 columns exactly, so glyph g starts at 20 x g and
    // its column 9 is at 20 x g + 9.
    draw_big_text_centred(frame.data(), "IIIIIIIIIIIIIIII", 160, 100, t);
    for (int g = 0; g < 16; ++g) {
      // If nothing is lit in the column, the search stops at 200, which is far more than 5 away
      // and fails the check below.
      int top = 0;
      while (top < 200 && at(20 * g + 9, top) == 0) ++top;
      EXPECT_LE(std::abs(top - (87 + ink_top)), 5) << "t " << t << " glyph " << g;
    }
  }
}

}  // namespace
