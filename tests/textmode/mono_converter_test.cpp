#include "textmode/mono_converter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "textmode/glyph_font.h"

namespace {

// Straight from the definition: coverage per quadrant, then for every level
// combination the lowest code at the smallest L1 distance.
std::vector<uint16_t> plain_mono_table(unsigned options) {
  options &= 0xFF;
  const int first = (options & 3) ? 32 : 0;
  const int last = (options & 2) ? 126 : 255;
  int cover[256][4] = {};
  for (int k = first; k <= last; ++k) {
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 8; ++x) {
        if ((glyph_font[k * 12 + y] >> x) & 1) cover[k][(y >= 6) * 2 + (x >= 4)]++;
      }
    }
    for (int& c : cover[k]) c = c * 16 / 24;
  }
  std::vector<uint16_t> table(65536);
  for (int i = 0; i < 65536; ++i) {
    const int level[4] = {i >> 12, (i >> 8) & 15, (i >> 4) & 15, i & 15};
    int best = 65535, best_code = 0;
    for (int k = first; k <= last; ++k) {
      int d = 0;
      for (int q = 0; q < 4; ++q) d += std::abs(cover[k][q] - level[q]);
      if (d < best) best = d, best_code = k;
    }
    table[i] = uint16_t(0x0700 + best_code);
  }
  return table;
}

int index_of(int tl, int tr, int bl, int br) { return tl * 4096 + tr * 256 + bl * 16 + br; }

TEST(MonoConverter, TableMatchesPlainSearchForEveryOptionRange) {
  // 0x100 and 0xFF00 check that only the low 8 bits of the options count.
  // One converter for all, so each build also shows the old table is replaced.
  MonoConverter mono;
  for (unsigned options : {0u, 1u, 2u, 3u, 0xFFFFu, 0x100u, 0xFF01u}) {
    mono.build(options);
    const std::vector<uint16_t> expected = plain_mono_table(options);
    int mismatches = 0;
    for (int i = 0; i < 65536; ++i) mismatches += mono.table[i] != expected[i];
    EXPECT_EQ(mismatches, 0) << "options " << options;
  }
}

TEST(MonoConverter, PrintableRangeOnlyWithDriverOptions) {
  MonoConverter mono;
  mono.build(0xFFFF);
  for (int i = 0; i < 65536; ++i) {
    ASSERT_EQ(mono.table[i] >> 8, 7);
    ASSERT_GE(mono.table[i] & 0xFF, 32);
    ASSERT_LE(mono.table[i] & 0xFF, 126);
  }
}

TEST(MonoConverter, ChosenGlyphsFollowThePicture) {
  struct Case {
    int tl, tr, bl, br, code;
  };
  const Case cases[] = {
      {0, 0, 0, 0, ' '},
      {0, 4, 4, 0, '/'},    // rising stroke: top right and bottom left lit
      {4, 0, 0, 4, '\\'},
      {4, 2, 3, 2, '('},    // '<' has the same coverage and loses as the higher code
      {15, 15, 15, 15, '0'},  // 'N' is as near; bright areas never become a solid block
  };
  MonoConverter mono;
  mono.build(0xFFFF);
  for (const Case& c : cases) {
    // Through the 2 x 2 sampler, so the quadrant order of the picture is
    // checked too: one pixel per quadrant, green = level x 16.
    const uint32_t pixels[4] = {uint32_t(c.tl * 16) << 8, uint32_t(c.tr * 16) << 8,
                                uint32_t(c.bl * 16) << 8, uint32_t(c.br * 16) << 8};
    const CellRect rect{0, 0, 2, 2};
    uint16_t cell = 0;
    mono.convert_2x2(pixels, &rect, 2, 0, 0, &cell);
    EXPECT_EQ(cell, 0x0700 + c.code) << c.tl << " " << c.tr << " " << c.bl << " " << c.br;
    EXPECT_EQ(mono.table[index_of(c.tl, c.tr, c.bl, c.br)], cell);
  }
}

TEST(MonoConverter, OnlyGreenIsRead) {
  MonoConverter mono;
  mono.build(0xFFFF);
  // Red, blue and byte 3 at full, green 0: a blank cell.
  const uint32_t pixels[16] = {0xFFFF00FF, 0xFFFF00FF, 0xFFFF00FF, 0xFFFF00FF, 0xFFFF00FF, 0xFFFF00FF,
                               0xFFFF00FF, 0xFFFF00FF, 0xFFFF00FF, 0xFFFF00FF, 0xFFFF00FF, 0xFFFF00FF,
                               0xFFFF00FF, 0xFFFF00FF, 0xFFFF00FF, 0xFFFF00FF};
  const CellRect pixel{0, 0, 1, 1};
  const CellRect block{0, 0, 4, 4};
  uint16_t cells[2] = {};
  mono.convert_1x1(pixels, &pixel, 4, 0, 0, cells);
  EXPECT_EQ(cells[0], 0x0720);
  mono.convert_4x4(pixels, &block, 4, 1, 0, cells);
  EXPECT_EQ(cells[1], 0x0720);
  // cell_for_colour reads only c1, as an 8-bit grey level: values outside
  // 0..255 keep their low byte instead of indexing past the table.
  struct Grey {
    int c1, level;
  };
  for (const Grey& g : {Grey{0, 0}, Grey{17, 1}, Grey{128, 8}, Grey{255, 15}, Grey{256 + 17, 1},
                        Grey{-1, 15}, Grey{1 << 20, 0}}) {
    EXPECT_EQ(mono.cell_for_colour(255, g.c1, 255), mono.table[g.level * 0x1111]) << g.c1;
    EXPECT_EQ(mono.cell_for_colour(0, g.c1, 0), mono.table[g.level * 0x1111]) << g.c1;
  }
}

TEST(MonoConverter, FourByFourReadsRowsZeroToTwoWithRowOneInBothHalves) {
  MonoConverter mono;
  mono.build(0xFFFF);
  // Only block row 1 lit: it counts in the top and the bottom quadrants.
  uint32_t block[16] = {};
  for (int x = 0; x < 4; ++x) block[4 + x] = 255u << 8;
  const CellRect rect{0, 0, 4, 4};
  uint16_t cell = 0;
  mono.convert_4x4(block, &rect, 4, 0, 0, &cell);
  EXPECT_EQ(cell, mono.table[index_of(7, 7, 7, 7)]);  // (2 x 255) >> 6 in every quadrant

  // Block row 3 never changes the result, whatever the rest of the frame.
  static FrameBuffer frame;
  std::srand(7);
  for (uint32_t& p : frame.pixels) p = uint32_t(std::rand()) * 2654435761u;
  static CellBuffer before, after;
  const CellRect screen{0, 0, 320, 200};
  mono.convert_4x4(frame.pixels, &screen, 320, 0, 0, before.cells);
  for (int y = 3; y < 200; y += 4) {
    for (int x = 0; x < 320; ++x) frame.pixels[y * 320 + x] ^= 0x00FFFFFF;
  }
  mono.convert_4x4(frame.pixels, &screen, 320, 0, 0, after.cells);
  for (int i = 0; i < cell_count; ++i) ASSERT_EQ(before.cells[i], after.cells[i]) << "cell " << i;
}

}  // namespace
