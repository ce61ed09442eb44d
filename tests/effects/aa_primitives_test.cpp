/*
 * Checks the anti-aliased line and ellipse drawing, and the pair-plotting helpers that go with it,
 * on plain pixel buffers. Canvas owns a black 320 x 200 buffer and passes its whole area as the
 * clip window, so most tests draw through it and read pixels back. Tests that must see how a shape
 * is walked hand in their own plot callback and look at the distance between its two pixel
 * pointers. Those callbacks capture nothing, so they record into static variables that the test
 * has to clear or reassign before each drawing.
 */
#include "effects/aa_primitives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// The last column is 319 and the last row 199; the clipping cases below are chosen just beyond
// these.
constexpr int width = 320, height = 200;

// Red sits in the lowest byte and byte 3 stays 0. Nothing is clamped here, so each argument must
// be 0 to 255, or it would spill into the next channel. rgb(200, 100, 40) gives 0x002864C8.
uint32_t rgb(int r, int g, int b) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
}

struct Canvas {
  // Starting from zero matters because plotting adds to what is there: every value read back is
  // then exactly the light that was plotted.
  std::vector<uint32_t> px = std::vector<uint32_t>(width * height, 0);
  // There is no bounds check. An x of 320 would silently address column 0 of the next row.
  uint32_t& at(int x, int y) { return px[y * width + x]; }
  void line(float x1, float y1, float x2, float y2, uint32_t colour) {
    // The clip bounds are inclusive, hence width - 1 and height - 1. The rows have no padding, so
    // the stride equals the width.
    draw_aa_line(px.data(), width, 0, 0, width - 1, height - 1, x1, y1, x2, y2, colour,
                 plot_add_pair);
  }
  void ellipse(float cx, float cy, float rx, float ry, uint32_t colour) {
    draw_aa_ellipse(px.data(), width, 0, 0, width - 1, height - 1, cx, cy, rx, ry, colour,
                    plot_add_pair);
  }
  // Compares whole words, so a stray write to byte 3 also counts as drawing.
  bool blank() const {
    for (uint32_t v : px)
      if (v != 0) return false;
    return true;
  }
};

TEST(PlotAddPair, SplitsAndSaturatesWithoutTouchingByteThree) {
  // The start values put both clamping and truncation to the test. Red of p becomes 250 + 7 (from
  // 7.5) and clamps to 255, red of q gets 2 (from 2.5), and green of q reaches 250 + 5 = 255
  // without needing the clamp.
  uint32_t p = 0xAB000000u | rgb(250, 0, 100), q = 0xCD000000u | rgb(0, 250, 10);
  plot_add_pair(&p, &q, rgb(10, 20, 200), 0.25f);
  // p gets 3/4 of the colour, q 1/4, each truncated and clamped.
  EXPECT_EQ(p, 0xAB000000u | rgb(255, 15, 250));
  EXPECT_EQ(q, 0xCD000000u | rgb(2, 255, 60));
}

TEST(PlotPairPartial, CancelPullsBothPixelsBack) {
  const uint32_t colour = rgb(200, 100, 40);
  struct Case {
    // The share of the plotted change that is taken back. At 0.5 the plotted green of 75 falls to
    // 37, since 37.5 is truncated.
    float cancel;
    uint32_t p, q;
  } cases[] = {
      {0.0f, rgb(150, 75, 30), rgb(50, 25, 10)},  // the full plot
      {0.5f, rgb(75, 37, 15), rgb(25, 12, 5)},
      {1.0f, rgb(0, 0, 0), rgb(0, 0, 0)},  // as before
  };
  for (const Case& c : cases) {
    // Fresh black pixels for each case, as light left from the previous one would be added to.
    uint32_t p = 0, q = 0;
    plot_pair_partial(plot_add_pair, &p, &q, colour, 0.25f, c.cancel);
    EXPECT_EQ(p, c.p) << c.cancel;
    EXPECT_EQ(q, c.q) << c.cancel;
  }
  // Byte 3 keeps what the plot callback wrote there.
  uint32_t p = 0, q = 0;
  plot_pair_partial([](uint32_t* a, uint32_t* b, uint32_t, float) { *a = *b = 0x7F000000u | 200; },
                    &p, &q, 0, 0.0f, 0.5f);
  // Only the three colour channels are pulled back: 200 halves to 100, while byte 3 scaled the
  // same way would have come out as 0x3F.
  EXPECT_EQ(p, 0x7F000000u | 100);
  EXPECT_EQ(q, 0x7F000000u | 100);
}

TEST(AaLine, HorizontalLineHalfwayBetweenRowsCoversBothRowsEndsIncluded) {
  Canvas c;
  c.line(10.0f, 20.5f, 15.0f, 20.5f, rgb(200, 100, 50));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // At y = 20.5 each row takes half the colour, so 200, 100, 50 becomes 100, 50, 25. Both end
      // columns are lit in full, which makes six columns, 10 to 15. The loop covers the whole
      // canvas, so stray pixels fail too.
      const bool lit = x >= 10 && x <= 15 && (y == 20 || y == 21);
      EXPECT_EQ(c.at(x, y), lit ? rgb(100, 50, 25) : 0u) << x << "," << y;
    }
}

TEST(AaLine, EndPointCoverageFollowsTheFraction) {
  Canvas c;
  // The start lies a quarter into column 10, which leaves it 1 - 0.25 = 0.75 of the colour: 200
  // becomes 150. The end at exactly 12.0 lights column 12 fully and gives column 13 nothing. With
  // a whole y, the second pixel of each pair, in row 21, has weight 0.
  c.line(10.25f, 20.0f, 12.0f, 20.0f, rgb(200, 100, 40));
  EXPECT_EQ(c.at(9, 20), 0u);
  EXPECT_EQ(c.at(10, 20), rgb(150, 75, 30));
  EXPECT_EQ(c.at(11, 20), rgb(200, 100, 40));
  EXPECT_EQ(c.at(12, 20), rgb(200, 100, 40));
  EXPECT_EQ(c.at(13, 20), 0u);
  for (int x = 9; x <= 13; ++x) EXPECT_EQ(c.at(x, 21), 0u);
  // Drawn from the other end the picture is the same.
  Canvas r;
  r.line(12.0f, 20.0f, 10.25f, 20.0f, rgb(200, 100, 40));
  EXPECT_EQ(c.px, r.px);
}

// A line is dropped when both ends lie beyond the same bound, even by a fraction of a pixel: x =
// -0.5 lights nothing in column 0. An end that is not finite also drops the line, even where it
// would cross the window, as the row from -inf to inf would. Huge but finite ends are a different
// case and do draw.
TEST(AaLine, DegenerateAndOutsideLinesDrawNothing) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    float x1, y1, x2, y2;
  } cases[] = {
      {"identical end points", 50.0f, 50.0f, 50.0f, 50.0f},
      {"closer than 0.00001", 50.0f, 50.0f, 50.000004f, 50.000004f},
      {"both left of xmin", -0.5f, 10.0f, -3.0f, 100.0f},
      {"both below ymax", 10.0f, 199.5f, 100.0f, 250.0f},
      {"both above ymin", 10.0f, -1.0f, 100.0f, -0.001f},
      {"both right of xmax", 319.01f, 0.0f, 400.0f, 100.0f},
      {"NaN", nan, 10.0f, 100.0f, 100.0f},
      {"infinite end", 10.0f, 10.0f, inf, 100.0f},
      {"infinite both", -inf, 10.0f, inf, 10.0f},
  };
  for (const Case& k : cases) {
    // A new canvas for each case, so one failing case cannot make the later ones fail.
    Canvas c;
    c.line(k.x1, k.y1, k.x2, k.y2, rgb(255, 255, 255));
    EXPECT_TRUE(c.blank()) << k.what;
  }
}

TEST(AaLine, FortyFiveDegreesIsDrawnRowByRow) {
  static std::vector<std::ptrdiff_t> offsets;
  // The static vector outlives the test body, so a repeated run in the same process would
  // otherwise start with old entries.
  offsets.clear();
  Canvas c;
  // With dx equal to dy the line is walked by rows, and q is the pixel to the right of p. Making
  // dy slightly smaller, 9.9 against 10, switches to walking by columns, where q lies one row
  // below and the distance is the stride.
  draw_aa_line(c.px.data(), width, 0, 0, width - 1, height - 1, 10.0f, 10.0f, 20.0f, 20.0f, 1,
               [](uint32_t* p, uint32_t* q, uint32_t, float) { offsets.push_back(q - p); });
  ASSERT_FALSE(offsets.empty());
  for (std::ptrdiff_t o : offsets) EXPECT_EQ(o, 1);  // the pair runs along the row
  offsets.clear();
  draw_aa_line(c.px.data(), width, 0, 0, width - 1, height - 1, 10.0f, 10.0f, 20.0f, 19.9f, 1,
               [](uint32_t* p, uint32_t* q, uint32_t, float) { offsets.push_back(q - p); });
  ASSERT_FALSE(offsets.empty());
  for (std::ptrdiff_t o : offsets) EXPECT_EQ(o, width);  // column samples
}

TEST(AaLine, HugeLineCrossingTheWindowDrawsItsVisiblePart) {
  // A line of length 2e30 costs a walk of the window only and shows the
  // same pixels as a short line through the whole window.
  Canvas huge, near;
  huge.line(-1e30f, 50.5f, 1e30f, 50.5f, rgb(200, 200, 200));
  // Both ends lie well outside the window, so no partly covered end column shows and the two
  // pictures can be equal up to columns 0 and 319.
  near.line(-20.0f, 50.5f, 340.0f, 50.5f, rgb(200, 200, 200));
  EXPECT_EQ(huge.px, near.px);
  EXPECT_EQ(huge.at(0, 50), rgb(100, 100, 100));
  EXPECT_EQ(huge.at(319, 51), rgb(100, 100, 100));
  Canvas tall;
  // The same for the walk by rows: x = 100.5 splits the light evenly between columns 100 and 101,
  // from row 0 to row 199.
  tall.line(100.5f, -3e20f, 100.5f, 4e20f, rgb(200, 200, 200));
  EXPECT_EQ(tall.at(100, 0), rgb(100, 100, 100));
  EXPECT_EQ(tall.at(101, 199), rgb(100, 100, 100));
}

// Besides tiny and non-finite values this covers a negative radius and finite shapes whose outline
// never meets the window: a centre at 1e30, or radii of 1e30 around a visible centre.
TEST(AaEllipse, TinyOrNonFiniteRadiiDrawNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float cx, cy, rx, ry;
  } cases[] = {
      {100, 100, 0.000009f, 10}, {100, 100, 10, 0.000009f}, {100, 100, -5, 10},
      {nan, 100, 10, 10},        {100, 100, 10, nan},       {100, 100, inf, 10},
      {100, -inf, 10, 10},       {1e30f, 100, 10, 10},      {100, 100, 1e30f, 1e30f},
  };
  for (const Case& k : cases) {
    Canvas c;
    c.ellipse(k.cx, k.cy, k.rx, k.ry, rgb(255, 255, 255));
    EXPECT_TRUE(c.blank()) << k.cx << " " << k.cy << " " << k.rx << " " << k.ry;
  }
}

TEST(AaEllipse, HugeCircleThroughTheWindowDrawsItsFlatArc) {
  // Radius 1e6: the passes step over the million columns and rows outside
  // the window, and the visible arc is a straight row of pixels.
  Canvas c;
  // The top of the circle is at 1000100 - 1000000 = 100, exactly on a row, so (160, 100) gets the
  // full colour. At the window's side, 160 columns away, the arc has dropped by only 160 x 160 /
  // 2000000, about 0.013 of a pixel.
  c.ellipse(160.0f, 1000100.0f, 1e6f, 1e6f, rgb(80, 80, 80));
  EXPECT_EQ(c.at(160, 100), rgb(80, 80, 80));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (y < 99 || y > 101) {
        ASSERT_EQ(c.at(x, y), 0u) << x << "," << y;
      }
  for (int x = 0; x < width - 1; ++x) EXPECT_NE(c.at(x, 100) | c.at(x, 99) | c.at(x, 101), 0u) << x;
}

TEST(AaEllipse, CircleStaysInItsBoxWithFullColourAtTopAndBottom) {
  Canvas c;
  const uint32_t colour = rgb(120, 60, 30);
  c.ellipse(100.0f, 100.0f, 10.0f, 10.0f, colour);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (x < 90 || x > 110 || y < 90 || y > 110) {
        EXPECT_EQ(c.at(x, y), 0u) << x << "," << y;
      }
  // The extremes fall on whole coordinates, so one pixel takes all the light and row 111 gets
  // none. Equality also shows that each is lit once: plotted twice, the colour would add up to
  // rgb(240, 120, 60).
  EXPECT_EQ(c.at(100, 90), colour);
  EXPECT_EQ(c.at(100, 110), colour);
  EXPECT_EQ(c.at(100, 111), 0u);
  EXPECT_EQ(c.at(90, 100), colour);
  EXPECT_EQ(c.at(110, 100), colour);
}

TEST(AaEllipse, SeamPixelsKeepOnlyTheColumnPassLight) {
  // Column samples pair a pixel with the one below, row samples with the
  // one to the right, so a plot callback can tell the passes apart. The
  // last column of each column pass holds the seam pixels: there the full
  // drawing must equal the column passes alone, although the row passes
  // do reach some of them.
  static uint32_t* base;
  // The two images collect the light of each kind of pass separately. column_anchors holds the
  // buffer offset of the upper pixel of every column pair.
  static std::vector<uint32_t> column_only, row_only;
  static std::vector<std::ptrdiff_t> column_anchors;
  struct Case {
    float cx, cy, rx, ry;
  } cases[] = {
      {101.94765f, 114.77031f, 34.95994f, 36.965385f},
      {100.0f, 100.0f, 10.0f, 10.0f},
      {160.3f, 99.6f, 80.0f, 20.0f},
      {50.5f, 60.25f, 5.0f, 30.0f},
  };
  bool row_pass_reached_a_seam = false;
  for (const Case& k : cases) {
    Canvas full, split;
    column_only.assign(width * height, 0);
    row_only.assign(width * height, 0);
    column_anchors.clear();
    full.ellipse(k.cx, k.cy, k.rx, k.ry, rgb(90, 90, 90));
    // Must be set before the drawing, and again for each case, because split is a new buffer each
    // time and the callback turns its pointers into offsets from base.
    base = split.px.data();
    draw_aa_ellipse(split.px.data(), width, 0, 0, width - 1, height - 1, k.cx, k.cy, k.rx, k.ry,
                    rgb(90, 90, 90), [](uint32_t* p, uint32_t* q, uint32_t c, float f) {
                      const std::ptrdiff_t o = p - base;
                      auto& into = (q - p == 1) ? row_only : column_only;
                      plot_add_pair(&into[o], &into[o + (q - p)], c, f);
                      if (q - p != 1) column_anchors.push_back(o);
                    });
    ASSERT_FALSE(column_anchors.empty());
    // Finds the outermost columns the column passes reached; the seam pixels are in these two.
    int left = width, right = -1;
    for (std::ptrdiff_t o : column_anchors) {
      left = std::min(left, static_cast<int>(o % width));
      right = std::max(right, static_cast<int>(o % width));
    }
    for (std::ptrdiff_t o : column_anchors) {
      const int x = static_cast<int>(o % width);
      if (x != left && x != right) continue;
      // Both pixels of the pair are checked, the anchor and the one below it.
      for (std::ptrdiff_t s : {o, o + width}) {
        EXPECT_EQ(full.px[s], column_only[s]) << "seam " << s % width << "," << s / width;
        if (row_only[s] != 0) row_pass_reached_a_seam = true;
      }
    }
  }
  // Without this the comparison could pass for the wrong reason, with no row pass ever touching a
  // seam. One hit over all four ellipses is enough.
  EXPECT_TRUE(row_pass_reached_a_seam);
}

TEST(AaPrimitives, NothingOutsideTheClipWindowOrInByteThreeIsTouched) {
  // A window of 40 x 30 inside a larger buffer; every pixel outside it is
  // a guard that must keep its value, and byte 3 is never changed.
  constexpr int stride = 64, rows = 50;
  constexpr int xmin = 10, ymin = 8, xmax = 49, ymax = 37;
  constexpr uint32_t guard = 0x5A123456u;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The fixed seed makes the generator produce the same sequence on every run, so the n printed by
  // a failure points to a repeatable case.
  std::mt19937 gen(1234);
  // The range reaches past the 64 x 50 buffer on all sides, so shapes cross each edge of the
  // window.
  std::uniform_real_distribution<float> near(-30.0f, 90.0f), unit(0.0f, 1.0f);
  // Values that strain float arithmetic: 3e38 minus -3e38 overflows to infinity, and 16777217
  // rounds to 16777216, where adding 1 no longer changes a float.
  const float wild[] = {nan, inf, -inf, 1e30f, -1e30f, 3e38f, -3e38f, 1e7f, -1e7f, 16777217.0f};
  auto pick = [&]() {
    const float u = unit(gen);
    if (u < 0.1f) return wild[gen() % std::size(wild)];
    if (u < 0.2f) return std::floor(near(gen));  // whole numbers: exact bounds
    return near(gen);
  };
  for (int n = 0; n < 3000; ++n) {
    std::vector<uint32_t> px(stride * rows, guard);
    for (int y = ymin; y <= ymax; ++y)
      for (int x = xmin; x <= xmax; ++x) px[y * stride + x] = 0xA5000000u;
    const float a = pick(), b = pick(), c = pick(), d = pick();
    // Odd rounds draw a line from the four numbers, even rounds an ellipse. fabs keeps the radii
    // from being negative and halving keeps the ordinary ones at 45 or less; NaN and infinity pass
    // through unchanged.
    if (n % 2)
      draw_aa_line(px.data(), stride, xmin, ymin, xmax, ymax, a, b, c, d, rgb(255, 200, 90),
                   plot_add_pair);
    else
      draw_aa_ellipse(px.data(), stride, xmin, ymin, xmax, ymax, a, b, std::fabs(c) / 2,
                      std::fabs(d) / 2, rgb(255, 200, 90), plot_add_pair);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < stride; ++x) {
        const bool inside = x >= xmin && x <= xmax && y >= ymin && y <= ymax;
        const uint32_t v = px[y * stride + x];
        if (!inside) {
          ASSERT_EQ(v, guard) << n << " at " << x << "," << y;
        }
        // The window starts with 0xA5 in byte 3 and the guard with 0x5A, so a plot that changed or
        // carried into that byte shows up on either side of the border.
        ASSERT_EQ(v >> 24, inside ? 0xA5u : 0x5Au);
      }
  }
}

}  // namespace
