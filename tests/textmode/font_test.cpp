/*
 * Checks the font from two sides: the compiled glyph_font table, and the parser that turns art
 * text into such a table. The art file in the source tree is parsed and compared with the compiled
 * table byte by byte, and quadrant coverage is compared with literals, so a changed printable
 * glyph shows up. The parser tests use a generated text of 256 glyphs in which one, 0x41, is
 * swapped for a good or a broken block.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "font_art.h"
#include "textmode/glyph_font.h"

namespace {

// Quadrant coverage the printable glyphs must have (tl, tr, bl, br for codes
// 32..126): the mono converter's choices depend on exactly these numbers.
const int printable_coverage[95][4] = {
    {0, 0, 0, 0}, {8, 2, 4, 0}, {4, 4, 0, 0}, {8, 7, 6, 6}, {9, 2, 5, 3}, {3, 2, 4, 2}, {10, 2, 7, 6}, {5, 0, 0, 0},
    {4, 2, 3, 2}, {3, 3, 3, 2}, {5, 5, 2, 2}, {3, 3, 1, 1}, {0, 0, 4, 1}, {2, 2, 0, 0}, {0, 0, 2, 1}, {0, 4, 4, 0},
    {8, 8, 8, 5}, {7, 0, 6, 1}, {5, 5, 6, 2}, {4, 5, 3, 4}, {4, 6, 3, 6}, {9, 2, 3, 4}, {8, 1, 6, 4}, {5, 7, 4, 0},
    {8, 5, 6, 4}, {8, 6, 4, 1}, {2, 1, 2, 1}, {2, 1, 4, 2}, {4, 2, 3, 2}, {2, 2, 2, 2}, {3, 3, 3, 2}, {5, 4, 4, 0},
    {8, 8, 6, 3}, {7, 4, 6, 5}, {8, 6, 6, 5}, {6, 4, 5, 4}, {8, 6, 6, 4}, {8, 4, 6, 3}, {8, 6, 6, 0}, {6, 4, 5, 6},
    {8, 6, 5, 5}, {7, 0, 6, 0}, {0, 7, 6, 4}, {8, 6, 6, 5}, {8, 0, 6, 5}, {10, 8, 5, 5}, {10, 7, 6, 6}, {6, 6, 5, 4},
    {8, 6, 6, 0}, {6, 6, 6, 8}, {8, 6, 6, 5}, {8, 3, 5, 4}, {8, 2, 6, 0}, {6, 6, 6, 4}, {6, 6, 6, 3}, {7, 6, 6, 5},
    {7, 4, 6, 4}, {7, 6, 6, 0}, {7, 5, 6, 4}, {6, 1, 5, 1}, {4, 0, 0, 4}, {1, 6, 1, 5}, {4, 3, 0, 0}, {0, 0, 2, 2},
    {3, 0, 0, 0}, {2, 2, 6, 5}, {8, 2, 6, 5}, {3, 2, 6, 2}, {4, 6, 6, 5}, {3, 2, 7, 3}, {8, 2, 6, 0}, {3, 2, 8, 7},
    {8, 2, 6, 5}, {4, 2, 4, 4}, {1, 5, 4, 7}, {7, 2, 6, 4}, {4, 3, 4, 4}, {4, 2, 7, 5}, {4, 2, 5, 5}, {3, 2, 6, 4},
    {3, 2, 10, 5}, {3, 2, 6, 8}, {3, 3, 7, 1}, {3, 2, 5, 2}, {6, 1, 5, 2}, {2, 2, 6, 5}, {2, 2, 6, 3}, {2, 2, 6, 5},
    {2, 2, 5, 4}, {2, 2, 7, 6}, {3, 2, 6, 2}, {6, 1, 4, 1}, {2, 2, 2, 2}, {5, 2, 5, 0}, {5, 4, 0, 0},
};

// Counts the lit pixels in one quarter of a glyph, 4 wide and 6 high, and scales 0..24 to 0..16,
// rounding down: 12 pixels give 8 and 7 give 4. Quadrants are numbered 0 top left, 1 top right, 2
// bottom left, 3 bottom right; the left half is the low four bits of a row.
int coverage(int code, int quadrant) {
  const int row0 = quadrant < 2 ? 0 : 6;
  const int shift = quadrant % 2 ? 4 : 0;
  int set = 0;
  for (int y = row0; y < row0 + 6; ++y) set += __builtin_popcount((glyph_font[code * 12 + y] >> shift) & 15);
  return set * 16 / 24;
}

TEST(GlyphFont, PrintableCoverageIsExact) {
  for (int code = 32; code <= 126; ++code) {
    // The table starts at the space, so 'A' (65) is entry 33.
    const int* want = printable_coverage[code - 32];
    EXPECT_TRUE(coverage(code, 0) == want[0] && coverage(code, 1) == want[1] &&
                coverage(code, 2) == want[2] && coverage(code, 3) == want[3])
        << "code " << code << " '" << char(code) << "' has " << coverage(code, 0) << " "
        << coverage(code, 1) << " " << coverage(code, 2) << " " << coverage(code, 3) << ", wants "
        << want[0] << " " << want[1] << " " << want[2] << " " << want[3];
  }
}

TEST(GlyphFont, RowBytesHaveTheLeftmostPixelInBitZero) {
  // The two half blocks are not symmetric, so a mirrored bit order would swap 0x0F and 0xF0.
  for (int y = 0; y < 12; ++y) {
    EXPECT_EQ(glyph_font[221 * 12 + y], 0x0F) << "left half block, row " << y;
    EXPECT_EQ(glyph_font[222 * 12 + y], 0xF0) << "right half block, row " << y;
    EXPECT_EQ(glyph_font[219 * 12 + y], 0xFF) << "full block, row " << y;
  }
}

std::string read_art_file() {
  // A file that cannot be opened yields an empty string and no error here.
  std::ifstream in(std::string(QELV4_SOURCE_DIR) + "/assets/font/cp437_8x12.txt");
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(GlyphFont, CompiledTableIsTheArt) {
  FontArt art;
  std::string error;
  ASSERT_TRUE(parse_font_art(read_art_file(), "cp437_8x12.txt", art, error)) << error;
  for (int i = 0; i < 256 * 12; ++i) ASSERT_EQ(art.rows[i], glyph_font[i]) << "glyph " << i / 12;
  for (int code = 32; code <= 126; ++code) {
    const auto c = font_art_coverage(art, code);
    for (int q = 0; q < 4; ++q) EXPECT_EQ(c[q], coverage(code, q)) << code;
  }
}

// A complete, valid art text with one glyph's block replaced by `glyph_0x41`.
std::string art_with(const std::string& glyph_0x41) {
  // One comment line, then 14 lines per code: header, twelve rows and a blank. This fixed step
  // lets the tests compute line numbers. The replacement has to bring its own header.
  std::string text = "// test font\n";
  for (int code = 0; code < 256; ++code) {
    char header[16];
    std::snprintf(header, sizeof header, "0x%02X\n", code);
    if (code == 0x41) {
      text += glyph_0x41;
    } else {
      text += header;
      // Each filler glyph has one marked row, at its code modulo 12, so neighbouring glyphs
      // differ: 0x42 is 66 and has row 6 marked.
      for (int y = 0; y < 12; ++y) text += y == code % 12 ? "#......#\n" : "........\n";
    }
    text += "\n";
  }
  return text;
}

const char* const good_a =
    "0x41 A\n..##....\n.####...\n##..##..\n##..##..\n######..\n##..##..\n"
    "##..##..\n##..##..\n##..##..\n........\n........\n........\n";

TEST(FontArt, ParsesRowsLeftmostPixelFirst) {
  FontArt art;
  std::string error;
  ASSERT_TRUE(parse_font_art(art_with(good_a), "t.txt", art, error)) << error;
  // Bit 0 is the leftmost pixel: ..##.... sets bits 2 and 3, which is 0x0C, and ######.. sets bits
  // 0 to 5, which is 0x3F.
  EXPECT_EQ(art.rows[0x41 * 12 + 0], 0x0C);
  EXPECT_EQ(art.rows[0x41 * 12 + 4], 0x3F);
  EXPECT_EQ(art.rows[0x42 * 12 + 0x42 % 12], 0x81);
  const std::string cpp = font_art_to_cpp(art);
  EXPECT_NE(cpp.find("const uint8_t glyph_font[256 * glyph_height]"), std::string::npos);
  EXPECT_NE(cpp.find("0x0C,0x1E,0x33,0x33,0x3F"), std::string::npos);
}

TEST(FontArt, RejectsMalformedArtNamingGlyphAndLine) {
  // Glyph 0x41 starts on line 2 + 0x41 x 14 of the generated text.
  const int header_line = 2 + 0x41 * 14;
  struct Case {
    const char* what;
    std::string art;
    int line;
    const char* message;
  };
  std::string short_row = good_a;
  short_row.replace(short_row.find(".####..."), 8, ".####..");
  std::string bad_char = good_a;
  bad_char.replace(bad_char.find("######.."), 8, "###X##..");
  std::string eleven_rows = good_a;
  // rfind finds the last row, and erasing from there to the end drops exactly that one.
  eleven_rows.erase(eleven_rows.rfind("........\n"));
  std::string thirteen_rows = std::string(good_a) + "........\n";
  const Case cases[] = {
      {"short row", short_row, header_line + 2, "glyph 0x41 row 1 has 7 characters"},
      {"bad character", bad_char, header_line + 5, "glyph 0x41 row 4 has 'X' at column 3"},
      {"eleven rows", eleven_rows, header_line + 12, "glyph 0x41 has 11 rows"},
      {"thirteen rows", thirteen_rows, header_line + 13, "glyph 0x41 has more than 12 rows"},
      {"duplicate", std::string(good_a) + "\n0x41 again\n", header_line + 14, "glyph 0x41 appears twice"},
      {"no header", std::string("A\n") + good_a, header_line, "expected a glyph header"},
  };
  for (const Case& c : cases) {
    FontArt art;
    std::string error;
    EXPECT_FALSE(parse_font_art(art_with(c.art), "t.txt", art, error)) << c.what;
    EXPECT_NE(error.find("t.txt:" + std::to_string(c.line) + ": "), std::string::npos)
        << c.what << ": " << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }

  FontArt art;
  std::string error;
  std::string text = art_with(good_a);
  // The one extra character is the blank line after the block, so glyph 0x40 is followed by 0x42
  // with the spacing intact.
  text.erase(text.find("0x41 A"), std::string(good_a).size() + 1);
  EXPECT_FALSE(parse_font_art(text, "t.txt", art, error));
  EXPECT_NE(error.find("glyph 0x41 is missing"), std::string::npos) << error;
}

}  // namespace
