#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "effects/big_font.h"
#include "effects/scrollers.h"
#include "effects/texts.h"
#include "effect_canvas.h"

namespace {

class Scrollers : public ::testing::Test {
 protected:
  void SetUp() override {
    bigfont_init();
    scrollers_reset();
    frame.assign(320 * 200, 0);
  }
  void TearDown() override {
    bigfont_free();
    scrollers_reset();
  }
  std::vector<uint32_t> frame;
};

// The band of rows 4..31 as the top scroller leaves a black frame.
std::vector<uint32_t> dark_band_frame() {
  std::vector<uint32_t> f(320 * 200, 0);
  for (int i = 4 * 320; i < 32 * 320; ++i) f[i] = 16u << 16;
  return f;
}

TEST_F(Scrollers, TopBandIsDarkenedToAQuarterWithSomeBlue) {
  std::fill(frame.begin(), frame.end(), 0xFFFFFFFFu);
  top_scroller(frame.data(), 0);  // only the leading spaces are in view
  for (int y = 0; y < 200; ++y) {
    const uint32_t want = y >= 4 && y < 32 ? 0x3F4F3F3Fu : 0xFFFFFFFFu;
    for (int x = 0; x < 320; ++x) ASSERT_EQ(frame[y * 320 + x], want) << x << "," << y;
  }
}

TEST_F(Scrollers, TopScrollerPositions) {
  // (t, first text index, sub-character offset, bob height). t = 1300: the
  // message's first letter has entered at the right edge; the last case is
  // one whole cycle (906 cells of 320 ms) after the one before it.
  struct Case {
    int t;
    int first, offset, y;
  };
  const Case cases[] = {{1300, 4, 1, 7}, {6400, 20, 0, 8}, {6800, 21, 5, 9}, {296720, 21, 5, 7}};
  for (const Case& c : cases) {
    std::fill(frame.begin(), frame.end(), 0);
    top_scroller(frame.data(), c.t);
    std::vector<uint32_t> want = dark_band_frame();
    for (int k = 0; k <= 16; ++k) {
      draw_big_glyph(want.data(), static_cast<unsigned char>(invitation_text[c.first + k]),
                     20 * k - c.offset, c.y);
    }
    EXPECT_EQ(frame, want) << "t " << c.t;
  }
}

TEST_F(Scrollers, TopScrollerWrapsAndToleratesTimesBeforeTheStart) {
  // Around the end of the cycle and before the start only blanks are in
  // view; nothing may be read outside the text.
  for (int t : {905 * 320, 905 * 320 + 100, 906 * 320 - 16, -16, -100000}) {
    std::fill(frame.begin(), frame.end(), 0);
    top_scroller(frame.data(), t);
    EXPECT_EQ(frame, dark_band_frame()) << t;
  }
}

TEST_F(Scrollers, EndScrollerLatchesFlatThenRises) {
  end_scroller(frame.data(), 5000);
  EXPECT_EQ(end_scroller_start, 5000u);
  for (uint32_t p : frame) ASSERT_EQ(p, 0u);  // the first line starts below the frame

  // 1500 ms later the lines have risen 100 pixels: line 0 centred at
  // y 128, line 2 at 184; line 4 (at 240) is still below the frame.
  end_scroller(frame.data(), 6500);
  EXPECT_EQ(end_scroller_start, 5000u);
  std::vector<uint32_t> want(320 * 200, 0);
  draw_big_text_centred(want.data(), end_text[0], 160, 128, 1500);
  draw_big_text_centred(want.data(), end_text[2], 160, 184, 1500);
  EXPECT_EQ(frame, want);

  // After 23 s the last line has left the top.
  std::fill(frame.begin(), frame.end(), 0);
  end_scroller(frame.data(), 5000 + 23000);
  for (uint32_t p : frame) ASSERT_EQ(p, 0u);
}

TEST_F(Scrollers, EndScrollerShowsEveryLineOnItsWay) {
  // When line i is centred at y 100, something is drawn in the middle rows
  // exactly when the line is not empty (its neighbours stay outside them).
  end_scroller(frame.data(), 1000);
  for (int i = 0; i < end_text_lines; ++i) {
    const int e = (228 + 28 * i - 100) * 15;  // line i centred at y 100
    std::fill(frame.begin(), frame.end(), 0);
    end_scroller(frame.data(), 1000 + e);
    bool lit = false;
    for (int y = 92; y < 109; ++y) {
      for (int x = 0; x < 320; ++x) lit = lit || frame[y * 320 + x] != 0;
    }
    EXPECT_EQ(lit, end_text[i][0] != '\0') << "line " << i;
  }
}

using effect_test::checksum;

TEST_F(Scrollers, GoldenFrames) {
  // The end scroller starts at tick 50000; both scrollers over black.
  end_scroller(frame.data(), 50000);
  const auto draw = [&](int top_t, uint32_t end_e) {
    std::fill(frame.begin(), frame.end(), 0);
    end_scroller(frame.data(), 50000 + end_e);
    top_scroller(frame.data(), top_t);
    return checksum(frame);
  };
  EXPECT_EQ(draw(12000, 3000), 12312519599411615051u);
  EXPECT_EQ(draw(40000, 9000), 11031673398826217963u);
}

TEST(Texts, InvitationIsTheMessagePaddedTo905) {
  EXPECT_EQ(std::strlen(invitation_text), 905u);
  const std::string text = invitation_text;
  EXPECT_EQ(text.substr(0, 20), std::string(20, ' '));
  const std::string head =
      "QELV4 - THE MODERN WAY    YOU ARE INVITED TO THE FOURTH PSEUDOANNUAL INTERNATIONAL QELV  -  "
      "CHECK OUT THE FULL INFORMATION FROM QELV4 WEBSITE AT ";
  const std::string tail = "  -  IF YOU DON'T CONTRIBUTE, YOU OBVIOUSLY CAN'T DO IT IN TEXTMODE!";
  ASSERT_EQ(text.compare(20, head.size(), head), 0);
  const size_t tail_at = text.find(tail);
  ASSERT_NE(tail_at, std::string::npos);
  const std::string address = text.substr(20 + head.size(), tail_at - 20 - head.size());
  EXPECT_EQ(address, "HTTP://QELV4.EXAMPLE.ORG/");
  EXPECT_EQ(text.find_first_not_of(' ', tail_at + tail.size()), std::string::npos);
}

TEST(Texts, EndTextLinesFitTheFrameAndKeepTheirPlaces) {
  const std::pair<int, const char*> fixed[] = {
      {0, "NORB 2001-2002"},    {2, "QELV4 INVITATION"}, {5, "LAMPIMARJAKKO"},
      {18, "EFFECTS YOU SAW:"}, {20, "CELL AUTOMATON"},   {27, "VOXEL CYLINDER"},
      {40, "2.7MB MODULE"},     {43, "NORB HALLITSEE"},   {44, "TEKSTIMOODIAKIN"}};
  for (auto [i, line] : fixed) EXPECT_STREQ(end_text[i], line) << i;
  for (int i : {1, 3, 6, 16, 17, 19, 23, 25, 28, 31, 34, 37, 39, 41, 42}) {
    EXPECT_STREQ(end_text[i], "") << i;
  }
  for (int i = 7; i <= 15; ++i) EXPECT_GT(std::strlen(end_text[i]), 0u) << "greeting " << i;
  for (int i = 0; i < end_text_lines; ++i) EXPECT_LE(std::strlen(end_text[i]), 16u) << i;
}

TEST_F(Scrollers, NeighbouringEndLinesNeverTouchWhileBobbing) {
  // Lines stand 28 pixels apart and each glyph bobs by up to 5 on its own
  // phase, so two lines close in by up to 8: the glyphs must leave a clear
  // row between any pixel of one line and any pixel of the next, outlines
  // included. Over more than one wave period (838 ms) for every pair of lines.
  // Both lines stay inside rows 30..120; only those are cleared and read.
  std::vector<uint32_t> upper(320 * 200), lower(320 * 200);
  const auto clear = [](std::vector<uint32_t>& f) {
    std::fill(f.begin() + 30 * 320, f.begin() + 121 * 320, 0);
  };
  int pairs = 0;
  for (int i = 0; i + 1 < end_text_lines; ++i) {
    if (end_text[i][0] == '\0' || end_text[i + 1][0] == '\0') continue;
    ++pairs;
    for (int t = 10; t < 1000; t += 10) {
      clear(upper);
      clear(lower);
      draw_big_text_centred(upper.data(), end_text[i], 160, 60, t);
      draw_big_text_centred(lower.data(), end_text[i + 1], 160, 60 + 28, t);
      for (int y = 31; y < 120; ++y) {
        for (int x = 1; x < 319; ++x) {
          if (lower[y * 320 + x] == 0) continue;
          for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
              ASSERT_EQ(upper[(y + dy) * 320 + x + dx], 0u)
                  << "lines " << i << " and " << i + 1 << " touch at " << x << "," << y << ", t " << t;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(pairs, 10);
}

TEST_F(Scrollers, EveryCharacterOfTheTextsHasAGlyph) {
  const auto drawable = [](unsigned char c) {
    if (c == ' ') return true;
    const uint8_t* cell = bigfont_cells[c - 32];
    for (int i = 0; i < bigfont_cell_w * bigfont_cell_h; ++i) {
      if (cell[i] == bigfont_ink) return true;
    }
    return false;
  };
  for (const char* p = invitation_text; *p; ++p) EXPECT_TRUE(drawable(*p)) << *p;
  for (int i = 0; i < end_text_lines; ++i) {
    for (const char* p = end_text[i]; *p; ++p) EXPECT_TRUE(drawable(*p)) << i << ": " << *p;
  }
}

}  // namespace
