#include "effects/burning_ship.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "effect_canvas.h"

namespace {

using effect_test::checksum;
using effect_test::Frame;
using effect_test::rgb;

constexpr uint32_t t0 = 100000;

class BurningShip : public ::testing::Test {
 protected:
  void SetUp() override { burning_ship_reset(); }
  void TearDown() override { burning_ship_reset(); }
};

float zoom_after(int steps_slow, int steps_fast) {
  float z = 10.0f;
  for (int k = 0; k < steps_slow; ++k) z *= 0.995f;
  for (int k = 0; k < steps_fast; ++k) z *= 0.985f;
  return z;
}

TEST_F(BurningShip, ZoomStepsOncePerStartedTenMilliseconds) {
  struct Call {
    uint32_t dt;
    int order;
    int32_t consumed;
    int slow, fast;  // zoom steps so far at each factor
  } calls[] = {
      {0, 8, 0, 0, 0},     // the latch: no step
      {25, 8, 30, 3, 0},   // three started 10 ms
      {33, 8, 40, 4, 0},   // one more
      {33, 8, 40, 4, 0},   // same tick: none
      {40, 8, 40, 4, 0},   // already consumed
      {41, 11, 50, 4, 1},  // order 11 zooms faster
      {75, 9, 80, 7, 1},
  };
  Frame f;
  for (const Call& c : calls) {
    burning_ship_effect(f.data(), t0 + c.dt, c.order);
    const BurningShipState s = burning_ship_state();
    EXPECT_EQ(s.start_ms, t0);
    EXPECT_EQ(s.consumed_ms, c.consumed) << c.dt;
    EXPECT_EQ(s.zoom, zoom_after(c.slow, c.fast)) << c.dt;
  }
}

TEST(BurningShipCount, EscapeIsTestedOnTheSumOfTheParts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double x, y;
    int count;
  } cases[] = {
      {-24.2, 15.0, 1},  // (24.2, -15): the sum 9.2 escapes at once
      {-3.0, 0.0, 1},    // (3, 0)
      {0.0, 0.0, 31},    // stays at the origin
      {1.8, 0.0, 31},    // the zoom's fixed point lies in the set
      {3.0, 0.0, 2},     // (-3, 0): beyond a modulus of 2, but the sum is below 2
      {0.0, 3.0, 3},     // (0, -3), then (-9, -3): still a negative sum
      {nan, 0.0, 31},    // a sum that is not a number does not stop the loop
  };
  for (const Case& c : cases) EXPECT_EQ(burning_ship_count(c.x, c.y), c.count) << c.x << "," << c.y;
}

TEST(BurningShipCount, BatchesCountLikeThePlainLoop) {
  // Random points around the set (the zoom's whole range of scales), plus
  // points whose orbits overflow or start as NaN.
  std::mt19937 gen(99);
  std::uniform_real_distribution<double> near(-2.5, 2.5), scale(-12.0, 1.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (bool wide : {false, true}) {
    for (int batch = 0; batch < 400; ++batch) {
      double x[16], y[16];
      const double zoom = std::pow(10.0, scale(gen));
      for (int k = 0; k < 16; ++k) {
        x[k] = 1.8 + near(gen) * zoom;
        y[k] = near(gen) * zoom;
      }
      if (batch == 0) {
        x[3] = nan;
        y[7] = 1e300;
        x[9] = -1e200;
      }
      const int n = 1 + batch % 16;
      uint8_t got[16] = {};
      if (!burning_ship_count_batch(x, y, n, got, wide)) {
        ASSERT_TRUE(wide) << "the two-lane form is always there";
        break;  // no AVX2 here
      }
      for (int k = 0; k < n; ++k)
        ASSERT_EQ(got[k], burning_ship_count(x[k], y[k])) << "wide " << wide << " point " << x[k] << "," << y[k];
    }
  }
  uint8_t out[17];
  double p[17] = {};
  EXPECT_FALSE(burning_ship_count_batch(p, p, 17, out, false));
}

// The colour of count c with fade f, clamped.
uint32_t ship_colour(int c, int fade) {
  const int v = 255 - 8 * c;
  return rgb(std::min(255, v + fade), std::min(255, v / 2 + v / 4 + fade), std::min(255, v / 2 + fade));
}

TEST_F(BurningShip, ColoursCarryTheCountAndTheFade) {
  EXPECT_EQ(ship_colour(31, 0), rgb(7, 4, 3));
  EXPECT_EQ(ship_colour(1, 0), rgb(247, 184, 123));
  // Pixel (0, 0) escapes at once (count 1) through the first two seconds
  // and after two iterations at 2500 ms; the fade runs from 200 down to 0
  // at 2000 ms.
  struct Case {
    uint32_t e;
    uint32_t corner;
  } cases[] = {{0, rgb(255, 255, 255)}, {1990, rgb(248, 185, 124)}, {2000, rgb(247, 184, 123)},
               {2500, rgb(239, 178, 119)}};
  for (const Case& c : cases) {
    burning_ship_reset();
    Frame f;
    burning_ship_effect(f.data(), t0, 8);
    f = Frame{};
    burning_ship_effect(f.data(), t0 + c.e, 8);
    EXPECT_EQ(f.at(0, 0), c.corner) << c.e;
  }
}

TEST_F(BurningShip, FlatBlocksFollowTheirCornersAndEveryPixelHasALegalColour) {
  Frame f;
  burning_ship_effect(f.data(), t0, 8);
  f = Frame{};
  burning_ship_effect(f.data(), t0 + 12000, 8);  // fade 0, deep enough for detail
  // Over black at fade 0 red is 255 - 8 c, so the count can be read back.
  int counts[200][320];
  bool saw[32] = {};
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const uint32_t v = f.at(x, y);
      const int c = (255 - static_cast<int>(v & 0xFF)) / 8;
      ASSERT_GE(c, 1);
      ASSERT_LE(c, 31);
      ASSERT_EQ(v, ship_colour(c, 0)) << x << "," << y;
      counts[y][x] = c;
      saw[c] = true;
    }
  EXPECT_TRUE(saw[31]);
  // Pixel (4j, 4r) shows grid sample (j, r) whether its block was filled
  // flat or computed per pixel, so the corners of the inner blocks can be
  // read back: where all four agree the block is one colour.
  int flat = 0, detailed = 0;
  for (int r = 0; r < 49; ++r)
    for (int j = 0; j < 79; ++j) {
      const int c = counts[4 * r][4 * j];
      if (c != counts[4 * r][4 * j + 4] || c != counts[4 * r + 4][4 * j] ||
          c != counts[4 * r + 4][4 * j + 4]) {
        ++detailed;
        continue;
      }
      ++flat;
      for (int py = 0; py < 4; ++py)
        for (int px = 0; px < 4; ++px) ASSERT_EQ(counts[4 * r + py][4 * j + px], c) << j << "," << r;
    }
  EXPECT_GT(flat, 100);
  EXPECT_GT(detailed, 100);
}

TEST_F(BurningShip, AddsWithSaturationAndLeavesByteThree) {
  Frame white;
  std::fill(white.px.begin(), white.px.end(), 0xA5FFFFFFu);
  burning_ship_effect(white.data(), t0, 8);
  EXPECT_TRUE(std::all_of(white.px.begin(), white.px.end(), [](uint32_t v) { return v == 0xA5FFFFFFu; }));
  Frame high;
  std::fill(high.px.begin(), high.px.end(), 0x3CFAFAFAu);  // 250 in every channel
  burning_ship_effect(high.data(), t0 + 500, 8);              // fade 150
  EXPECT_TRUE(std::all_of(high.px.begin(), high.px.end(), [](uint32_t v) { return v == 0x3CFFFFFFu; }));
}

TEST_F(BurningShip, GoldenFrames) {
  // The zoom depends on the history of calls; one call per time here.
  const uint32_t times[] = {2000, 20000};
  const uint64_t sums[] = {13560163685038455016u, 10204375478899865981u};
  Frame f = effect_test::patterned_frame();
  burning_ship_effect(f.data(), t0, 8);
  for (int k = 0; k < 2; ++k) {
    f = effect_test::patterned_frame();
    burning_ship_effect(f.data(), t0 + times[k], 8);
    EXPECT_EQ(checksum(f), sums[k]) << times[k];
  }
}

}  // namespace
