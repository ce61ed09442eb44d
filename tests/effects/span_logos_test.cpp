#include "effects/span_logos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "effect_canvas.h"
#include "effects/aa_primitives.h"

namespace {

using effect_test::checksum;
using effect_test::Frame;
using effect_test::rgb;

constexpr uint32_t t0 = 100000;  // the variant's first frame

struct TableCase {
  const char* name;
  const SpanRecord* spans;
  int count, expected_count;
  int min_x, max_x, min_y, max_y;
};

TEST(SpanTables, AreSortedMaximalRunsWithinTheirPlaceOnScreen) {
  const TableCase cases[] = {
      {"emblem", logo_spans_a, logo_spans_a_count, 168, 33, 192, 66, 135},
      {"word", logo_spans_b, logo_spans_b_count, 162, 24, 197, 80, 119},
  };
  for (const TableCase& t : cases) {
    SCOPED_TRACE(t.name);
    ASSERT_EQ(t.count, t.expected_count);
    int min_x = 1 << 20, max_x = -1, min_y = 1 << 20, max_y = -1;
    for (int i = 0; i < t.count; ++i) {
      const SpanRecord& s = t.spans[i];
      EXPECT_LE(s.y_top, s.y_bottom) << i;
      if (i > 0) {
        const SpanRecord& p = t.spans[i - 1];
        EXPECT_LE(p.x, s.x) << i;
        // Two spans of one column are separate runs: at least one clear
        // pixel between them.
        if (p.x == s.x) {
          EXPECT_GT(s.y_top, p.y_bottom + 1) << i;
        }
      }
      min_x = std::min<int>(min_x, s.x);
      max_x = std::max<int>(max_x, s.x);
      min_y = std::min<int>(min_y, s.y_top);
      max_y = std::max<int>(max_y, s.y_bottom);
    }
    EXPECT_EQ(min_x, t.min_x);
    EXPECT_EQ(max_x, t.max_x);
    EXPECT_EQ(min_y, t.min_y);
    EXPECT_EQ(max_y, t.max_y);
  }
}

// A fixture table: span 0 at (100, 50..60), the other spans either on
// screen too or far to the right, where no spin radius brings them back.
std::vector<SpanRecord> fixture(int count, bool others_on_screen) {
  std::vector<SpanRecord> spans(count);
  spans[0] = {100, 50, 60};
  for (int i = 1; i < count; ++i)
    spans[i] = others_on_screen ? SpanRecord{static_cast<int16_t>(100 + i % 50), 40, 80}
                                : SpanRecord{20000, 40, 80};
  return spans;
}

Frame draw(uint32_t now, int variant) {
  Frame f;
  span_logos_effect(f.data(), now, variant);
  return f;
}

Frame line(float x1, float y1, float x2, float y2, uint32_t colour) {
  Frame f;
  draw_aa_line(f.data(), 320, 0, 0, 319, 199, x1, y1, x2, y2, colour, plot_add_pair);
  return f;
}

class SpanLogos : public ::testing::Test {
 protected:
  void TearDown() override { span_logos_reset(); }
};

TEST_F(SpanLogos, FirstFrameShowsOnlySpanZeroAtRadius120AndBrightness136) {
  const std::vector<SpanRecord> spans = fixture(313, true);
  span_logos_reset();
  span_logos_use_tables(spans.data(), 313, spans.data(), 313);
  const Frame got = draw(t0, 0);
  // e = 0: cx = 240, the ends at angles 0.04 y_top and 0.04 y_bottom;
  // colour ((255 - 156) 136 / 256, 255 x 136 / 256, 64 x 136 / 256).
  const float a = static_cast<float>(0.04f * 50.0), b = static_cast<float>(0.04f * 60.0);
  const Frame want = line(static_cast<float>(340.0 + 120.0 * std::cos(static_cast<double>(a))),
                          static_cast<float>(50.0 + 120.0 * std::sin(static_cast<double>(a))),
                          static_cast<float>(340.0 + 120.0 * std::cos(static_cast<double>(b))),
                          static_cast<float>(60.0 + 120.0 * std::sin(static_cast<double>(b))),
                          rgb(52, 135, 34));
  EXPECT_EQ(got.px, want.px);
}

TEST_F(SpanLogos, ARestingSpanIsItsVerticalLineInFullColour) {
  // Span 0 rests from 1440 ms to 5040 ms; at rest it is the plain column,
  // whatever the angles, with colour (99, 255, 64) for 313 spans.
  const std::vector<SpanRecord> spans = fixture(313, false);
  for (uint32_t e : {1441u, 2200u, 4400u, 5039u}) {
    span_logos_reset();
    span_logos_use_tables(spans.data(), 313, spans.data(), 313);
    draw(t0, 0);
    const Frame got = draw(t0 + e, 0);
    const float cx = static_cast<float>(240.0 - e * static_cast<double>(0.045454547f));
    const float x = static_cast<float>(cx + 100.0);
    EXPECT_EQ(got.px, line(x, 50.0f, x, 60.0f, rgb(99, 255, 64)).px) << e;
  }
}

TEST_F(SpanLogos, SpanLifetimeAndDriftOffTheLeftEdge) {
  // Span 100 is drawn from e = 1200 until it disappears at e = 7680; it
  // rests from 2640 to 6240 ms while the logo drifts left by 1/22 pixel per
  // millisecond, so a span near the logo's left end leaves the screen.
  struct Case {
    int16_t x;
    uint32_t e;
    bool lit;
  } cases[] = {{200, 1199, false}, {200, 1201, true}, {200, 7679, true}, {200, 7681, false},
               {5, 5300, true},    {5, 6200, false}};
  for (const Case& c : cases) {
    std::vector<SpanRecord> spans = fixture(313, false);
    spans[0] = {20000, 0, 0};
    spans[100] = {c.x, 50, 60};
    span_logos_reset();
    span_logos_use_tables(spans.data(), 313, spans.data(), 313);
    draw(t0, 0);
    const Frame f = draw(t0 + c.e, 0);
    bool lit = false;
    for (uint32_t v : f.px) lit = lit || v != 0;
    EXPECT_EQ(lit, c.lit) << c.e;
  }
}

TEST_F(SpanLogos, ChangingTheVariantRestartsTheClockAndKeepingItDoesNot) {
  const uint64_t first_frame_b = [] {
    span_logos_reset();
    return checksum(draw(t0 + 777, 1));
  }();
  const uint64_t frame_a_at_600 = [] {
    span_logos_reset();
    draw(t0 + 50, 0);
    return checksum(draw(t0 + 650, 0));
  }();

  span_logos_reset();
  draw(t0, 0);
  EXPECT_EQ(checksum(draw(t0 + 600, 0)), frame_a_at_600);  // same variant: no restart
  EXPECT_EQ(checksum(draw(t0 + 3000, 1)), first_frame_b);  // new variant: restart
  EXPECT_NE(checksum(draw(t0 + 3600, 1)), first_frame_b);
}

TEST_F(SpanLogos, EachLogoRestsWholeOnScreenFromThreeAndAHalfToFiveSeconds) {
  // Spans come to rest 12 ms apart but leave 3.6 s after their own arrival,
  // so the table's length decides how long the whole logo stands. At both
  // ends of the window every lit pixel belongs to some span's resting column
  // and every span's column is lit, inside the screen.
  struct Logo {
    int variant;
    const SpanRecord* spans;
    int count;
  } logos[] = {{0, logo_spans_a, logo_spans_a_count}, {1, logo_spans_b, logo_spans_b_count}};
  for (const Logo& logo : logos) {
    for (uint32_t e : {3500u, 5000u}) {
      SCOPED_TRACE(testing::Message() << "variant " << logo.variant << " at " << e);
      span_logos_reset();
      draw(t0, logo.variant);
      const Frame f = draw(t0 + e, logo.variant);
      const float cx = static_cast<float>(240.0 - e * static_cast<double>(0.045454547f));
      std::vector<bool> resting(320 * 200, false);
      for (int i = 0; i < logo.count; ++i) {
        const SpanRecord& s = logo.spans[i];
        const int col = static_cast<int>(std::floor(cx + s.x));
        ASSERT_GE(col, 0) << "span " << i;
        ASSERT_LE(col + 1, 319) << "span " << i;
        for (int y = std::max(0, s.y_top - 1); y <= std::min(199, s.y_bottom + 1); ++y)
          resting[y * 320 + col] = resting[y * 320 + col + 1] = true;
        const int mid = (s.y_top + s.y_bottom) / 2 * 320;
        EXPECT_TRUE(f.px[mid + col] != 0 || f.px[mid + col + 1] != 0) << "span " << i << " not lit";
      }
      int stray = 0;
      for (size_t p = 0; p < f.px.size(); ++p) stray += f.px[p] != 0 && !resting[p];
      EXPECT_EQ(stray, 0);
    }
  }
}

TEST_F(SpanLogos, GoldenFrames) {
  // Over a patterned background so that saturation shows too.
  struct Case {
    int variant;
    uint32_t e;
    uint64_t sum;
  } cases[] = {
      {0, 3000, 13952425864124969655u},
      {0, 6000, 1640192577840709074u},
      {1, 1500, 12325999753987230537u},
      {1, 4500, 411621761575346035u},
  };
  for (const Case& c : cases) {
    span_logos_reset();
    Frame f = effect_test::patterned_frame();
    span_logos_effect(f.data(), t0, c.variant);
    f = effect_test::patterned_frame();
    span_logos_effect(f.data(), t0 + c.e, c.variant);
    EXPECT_EQ(checksum(f), c.sum) << "variant " << c.variant << " at " << c.e;
  }
}

}  // namespace
