#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "effects/koch_zoomer.h"
#include "effect_canvas.h"

namespace {

using Points = std::vector<std::pair<int, int>>;

// The points draw_line_solid writes into an 8 x 8 buffer, sorted.
Points line_points(int x1, int y1, int x2, int y2, int xmax = 8, int ymax = 8) {
  std::vector<uint32_t> px(64, 0);
  draw_line_solid(x1, y1, x2, y2, 0, 0, xmax, ymax, 1, 8, px.data());
  Points pts;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      if (px[y * 8 + x]) pts.push_back({x, y});
    }
  }
  return pts;
}

TEST(DrawLineSolid, BresenhamPointLists) {
  struct Case {
    int x1, y1, x2, y2;
    Points expected;
  };
  const Case cases[] = {
      {5, 5, 5, 5, {{5, 5}}},
      {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      // Reversed: the walk starts at (3, 1), so the steps fall elsewhere.
      {3, 1, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
      {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {6, 2, 1, 2, {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}}},
      // A decision value of exactly 0 already takes the diagonal step.
      {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
  };
  for (const Case& c : cases) {
    Points got = line_points(c.x1, c.y1, c.x2, c.y2);
    Points want = c.expected;
    std::sort(want.begin(), want.end(), [](auto a, auto b) {
      return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    EXPECT_EQ(got, want) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
  }
}

TEST(DrawLineSolid, MaximaAreExclusiveAndPointsOutsideAreSkipped) {
  EXPECT_EQ(line_points(0, 0, 7, 0, 3, 8), (Points{{0, 0}, {1, 0}, {2, 0}}));
  EXPECT_EQ(line_points(0, 7, 0, 7, 8, 7), Points{});
  EXPECT_EQ(line_points(-5, 2, 2, 2), (Points{{0, 2}, {1, 2}, {2, 2}}));
}

class Koch : public ::testing::Test {
 protected:
  void SetUp() override {
    koch_reset();
    frame.assign(320 * 200, 0);
  }
  void TearDown() override { koch_reset(); }
  uint32_t at(int x, int y) const { return frame[y * 320 + x]; }
  int lit() const {
    return static_cast<int>(std::count_if(frame.begin(), frame.end(), [](uint32_t p) { return p; }));
  }
  std::vector<uint32_t> frame;
};

constexpr uint32_t full_colour = 255 | 207 << 8 | 175 << 16;

TEST_F(Koch, FirstFrameDrawsTheTeeAndSplitsBothSegments) {
  koch_init();
  ASSERT_EQ(koch_curve().count(), 2);
  koch_effect(frame.data(), 5000, 16, 0);
  EXPECT_EQ(koch_zoom(), 100.0f);
  // Ends truncated from values just below whole numbers: the second
  // segment runs from (148, 115) to (179, 100) (1186 squared pixels), the
  // first from (163, 107) to (148, 76); both are split.
  EXPECT_EQ(koch_curve().count(), 8);
  for (auto [x, y] : {std::pair{148, 115}, {179, 100}, {163, 107}, {148, 76}}) {
    EXPECT_EQ(at(x, y), full_colour) << x << "," << y;
  }
  EXPECT_EQ(at(148, 116), 0u);
  EXPECT_EQ(lit(), 32 + 32);
  // The pieces follow the curve: the first piece of the first segment
  // starts where the segment did, the last piece ends where it ended.
  const Segment first = koch_curve().first()->segment;
  EXPECT_EQ(first.x, 0.04f);
  EXPECT_EQ(first.dx, -0.16f / 4.0f);
  float end_x = 0, end_y = 0;
  const KochCurve::Node* n = koch_curve().first();
  for (int i = 0; i < 4; ++i, n = n->next) {
    end_x = n->segment.x + n->segment.dx;
    end_y = n->segment.y + n->segment.dy;
  }
  EXPECT_NEAR(end_x, -0.12f, 1e-6);
  EXPECT_NEAR(end_y, -0.24f, 1e-6);
}

TEST_F(Koch, SameTimeAgainZoomsNoFurtherButStillRefines) {
  koch_init();
  koch_effect(frame.data(), 5000, 16, 0);
  const float zoom = koch_zoom();
  koch_effect(frame.data(), 5000, 16, 0);
  EXPECT_EQ(koch_zoom(), zoom);
  // The eight pieces are at most 160 squared pixels long: none splits.
  EXPECT_EQ(koch_curve().count(), 8);
}

TEST_F(Koch, ZoomGrowsByOneThousandthPerTwoMilliseconds) {
  koch_init();
  koch_effect(frame.data(), 5000, 16, 0);
  koch_effect(frame.data(), 5001, 16, 0);
  EXPECT_EQ(koch_zoom(), 100.0f * 1.001f);  // the first factor covers 1 ms
  koch_effect(frame.data(), 7000, 16, 0);
  float expected = 100.0f;
  for (int i = 0; i < 1001; ++i) expected *= 1.001f;  // 1 + 1999 / 2 factors
  EXPECT_EQ(koch_zoom(), expected);
}

TEST_F(Koch, SplitThresholdSchedule) {
  const std::pair<int, int> cases[] = {{0, 1024},  {1999, 1024}, {2000, 1024}, {2500, 520},
                                       {2999, 17}, {3000, 16},   {500000, 16}};
  for (auto [elapsed, threshold] : cases) EXPECT_EQ(koch_split_threshold(elapsed), threshold) << elapsed;
}

TEST_F(Koch, ColourDimsOverTheFirstRowsOfOrderTwenty) {
  struct Case {
    int order, row;
    uint32_t colour;
  };
  const Case cases[] = {{19, 16, full_colour}, {20, 0, full_colour}, {20, 16, 127 | 103 << 8 | 87 << 16}};
  for (const Case& c : cases) {
    koch_reset();
    koch_init();
    frame.assign(320 * 200, 0xFF000000u);
    koch_effect(frame.data(), 5000, c.order, c.row);
    EXPECT_EQ(at(148, 115), c.colour) << c.order << "/" << c.row;  // byte 3 overwritten too
  }
}

TEST_F(Koch, CullingTable) {
  // At zoom 100 world (x, y) is pixel (100 x + 160, 100 y + 100).
  struct Case {
    const char* name;
    Segment segment;
    bool kept;
  };
  const Case cases[] = {
      {"on screen", {0.0f, 0.0f, 0.05f, 0.0f}, true},
      {"both ends left", {-2.0f, 0.0f, 0.1f, 0.0f}, false},
      {"both ends right", {1.7f, 0.0f, 0.1f, 0.0f}, false},
      {"both ends above", {0.0f, -1.1f, 0.1f, 0.0f}, false},
      {"both ends below", {0.0f, 1.05f, 0.1f, 0.0f}, false},
      {"beyond opposite corners", {-1.7f, -1.1f, 3.4f, 2.2f}, false},
      {"one end on screen", {-0.05f, 0.0f, -2.0f, 0.0f}, true},
      {"only x in range", {0.0f, -1.5f, 0.01f, 3.0f}, true},
  };
  for (const Case& c : cases) {
    koch_reset();
    frame.assign(320 * 200, 0);
    koch_curve().push_back(c.segment);
    koch_effect(frame.data(), 5000, 16, 0);
    EXPECT_EQ(koch_curve().count() > 0, c.kept) << c.name;
    EXPECT_EQ(lit() > 0, c.kept) << c.name;
  }
}

TEST_F(Koch, LongSegmentsAreDrawnWithoutWalkingTheirWholeLength) {
  // Ends a million pixels apart, crossing the screen vertically at x = 160.
  koch_curve().push_back(Segment{0.0f, -10000.0f, 0.0f, 20000.0f});
  koch_effect(frame.data(), 5000, 16, 0);
  for (int y = 0; y < 199; ++y) EXPECT_EQ(at(160, y), full_colour) << y;
  EXPECT_EQ(lit(), 199);  // row 199 is never written
  EXPECT_EQ(koch_curve().count(), 4);
}

TEST_F(Koch, ListStaysBoundedOverALongZoomAndSettlesAtTheLargestZoom) {
  // Four minutes at 50 frames a second. The zoom would pass the largest
  // float after about 168 s; it holds there and the picture stands still.
  koch_init();
  int largest = 0;
  std::vector<uint32_t> before_last;
  for (uint32_t t = 0; t <= 240000; t += 20) {
    if (t == 240000) before_last = frame;
    std::fill(frame.begin(), frame.end(), 0);
    koch_effect(frame.data(), 1000 + t, 17, 0);
    largest = std::max(largest, koch_curve().count());
    ASSERT_GT(koch_curve().count(), 0) << t;
  }
  EXPECT_LT(largest, 2000);
  EXPECT_TRUE(std::isfinite(koch_zoom()));
  EXPECT_GT(koch_zoom(), 1e38f);
  EXPECT_GT(lit(), 300);  // still a curve on screen
}

using effect_test::checksum;

TEST_F(Koch, GoldenFrames) {
  // Frames every 20 ms from a fixed clock, each over a black frame.
  koch_init();
  uint64_t at_1s = 0, at_6s = 0;
  for (uint32_t t = 0; t <= 6000; t += 20) {
    std::fill(frame.begin(), frame.end(), 0);
    koch_effect(frame.data(), 100000 + t, 18, 0);
    if (t == 1000) at_1s = checksum(frame);
    if (t == 6000) at_6s = checksum(frame);
  }
  EXPECT_EQ(at_1s, 9131039276963672579u);
  EXPECT_EQ(at_6s, 1177739319652116814u);
}

}  // namespace
