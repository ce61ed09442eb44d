#include "effects/photon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "effect_canvas.h"
#include "picture/rand.h"

namespace {

using effect_test::checksum;
using effect_test::Frame;
using effect_test::rgb;

constexpr uint32_t t0 = 100000;

// Every test starts from freshly built tables: the texture from seed 1 (the
// height field's noise is built once per process from seed 0).
class Photon : public ::testing::Test {
 protected:
  void SetUp() override {
    demo_srand(1);
    photon_init();
    photon_reset();
    t = photon_tables();
  }
  void TearDown() override {
    photon_reset();
    photon_free();
  }
  PhotonTables t{};
};

TEST_F(Photon, TablesHoldTheirCheckedEntries) {
  EXPECT_EQ(t.sine[0], 0);
  EXPECT_EQ(t.sine[64], 65534);
  EXPECT_EQ(t.cosine[0], 65535);
  EXPECT_EQ(t.sine40[64], 39);
  EXPECT_EQ(t.sine40[192], -40);
  EXPECT_EQ(*std::max_element(t.sine40, t.sine40 + 256), 39);
  EXPECT_EQ(*std::min_element(t.sine40, t.sine40 + 256), -40);

  EXPECT_EQ(t.light_spot[32896], 255);  // the centre
  for (int x = 0; x < 256; ++x) EXPECT_EQ(t.light_spot[x], 0) << x;  // y = -128
  EXPECT_EQ(t.light_spot[128 * 256 + 128 + 45], 0);  // about 45 to the side
  EXPECT_GT(t.light_spot[128 * 256 + 128 + 44], 0);

  EXPECT_EQ(t.shade[255 * 256 + 63], rgb(255, 255, 124));
  EXPECT_EQ(t.shade[0 * 256 + 63], 0u);
  // The grid ridges (texels 64..127) shade to a grey of at most 124.
  EXPECT_EQ(t.shade[255 * 256 + 100], rgb(124, 124, 124));

  const uint8_t palette_cases[][4] = {{0, 0, 0, 0}, {10, 10, 30, 40}, {63, 63, 189, 252},
                                      {64, 63, 63, 63}, {255, 63, 63, 63}};
  for (const auto& c : palette_cases)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(t.palette[3 * c[0] + k], c[1 + k]) << int(c[0]);

  int64_t grid_sum = 0, grid_n = 0, other_sum = 0, other_n = 0;  // long is 32 bits on Windows
  for (int p = 0; p < 65536; ++p) {
    ASSERT_LE(t.texture[p], 127);
    ASSERT_EQ(t.colour_texture[p], t.texture[p] * 66051u);
    const bool on_grid = (p % 16 == 0) || ((p / 256) % 16 == 0);
    (on_grid ? grid_sum : other_sum) += t.texture[p];
    ++(on_grid ? grid_n : other_n);
  }
  EXPECT_GT(2 * grid_sum * other_n, 3 * other_sum * grid_n);  // the grid stands out

  ASSERT_NE(t.wave_pattern, nullptr);
  ASSERT_NE(t.noise_base, nullptr);
  // sin a sin(a + b) cos b lies in [-1/8, 1], and the float step makes the
  // peaks fall just short of 1: the pattern spans 112..254.
  EXPECT_EQ(*std::min_element(t.wave_pattern, t.wave_pattern + 262144), 112);
  EXPECT_EQ(*std::max_element(t.wave_pattern, t.wave_pattern + 262144), 254);
}

TEST_F(Photon, FlatHeightMapHasTheConstantGradient) {
  std::memset(t.height_map, 77, 65536);
  build_gradient();
  for (int p = 0; p < 65536; ++p) ASSERT_EQ(t.gradient[p], 7296) << p;
  // A single bump: its neighbours above and to the left see it.
  t.height_map[10 * 256 + 0] = 87;
  build_gradient();
  EXPECT_EQ(t.gradient[11 * 256 + 0], 2 * (256 * 10) + 7296);
  EXPECT_EQ(t.gradient[9 * 256 + 0], 2 * (256 * -10) + 7296);
  EXPECT_EQ(t.gradient[10 * 256 + 255], 2 * -10 + 7296);  // wraps to column 255
  EXPECT_EQ(t.gradient[10 * 256 + 1], 2 * 10 + 7296);
}

TEST_F(Photon, HeightMapStaysInsideTheNoiseForAnyTick) {
  // The windows' origins run over the full range of the sines; the product
  // reads stay inside the 512 x 512 tables (ASan watches).
  for (uint32_t tick : {0u, 3927u, 7854u, 11781u, 1234567u, 4294967295u}) update_height_map(tick);
  SUCCEED();
}

TEST_F(Photon, BandRisesOverThreeSeconds) {
  // Columns 294..319 are never reached by the cylinder: there only the
  // band lights the black canvas.
  struct Case {
    uint32_t e;
    int rows;
  } cases[] = {{0, 0}, {1500, 141}, {3000, 200}, {9000, 200}};
  for (const Case& c : cases) {
    photon_reset();
    Frame f;
    photon_effect(f.data(), t0);
    f = Frame{};
    photon_effect(f.data(), t0 + c.e);
    int first_lit = 200;
    for (int y = 199; y >= 0; --y) {
      bool lit = false;
      for (int x = 294; x < 320; ++x) lit = lit || f.at(x, y) != 0;
      if (!lit) break;
      first_lit = y;
    }
    EXPECT_EQ(200 - first_lit, c.rows) << c.e;
  }
}

TEST_F(Photon, CylinderOpensOverSixPointFourSeconds) {
  // Cylinder pixels have byte 3 clear, so the 0xFF byte of the canvas shows
  // which pixels were drawn, black ones included.
  auto cylinder = [](uint32_t e) {
    Frame f;
    std::fill(f.px.begin(), f.px.end(), 0xFF000000u);
    photon_set_phases(t0);
    update_height_map(t0);
    build_gradient();
    draw_cylinder(f.data(), e);
    return f;
  };
  auto drawn = [](const Frame& f) {
    return std::count_if(f.px.begin(), f.px.end(), [](uint32_t v) { return v >> 24 == 0; });
  };
  const Frame closed = cylinder(49), one = cylinder(50), half = cylinder(1600),
              full = cylinder(6400), later = cylinder(600000);
  EXPECT_EQ(drawn(closed), 0);
  EXPECT_GE(drawn(one), 200);  // a thin line: step 0 of both halves in every row
  EXPECT_LE(drawn(one), 600);
  EXPECT_LT(drawn(half), drawn(full));
  EXPECT_EQ(full.px, later.px);
}

TEST_F(Photon, ASliceShowsOnlyStepsThatMoveBeyondTheEdge) {
  // Fixture tables: zero sines put every slice's centre at 160 and its
  // texture origin at 128; a flat height field leaves each step's column
  // to sine40 alone, here a zig-zag that steps back and out again. A light
  // spot whose value is its column and a shade table returning the light
  // make each pixel tell which step drew it: step i of the right half shows
  // 128 + i, of the left half 128 - i. A step that does not pass the last
  // edge draws nothing and leaves the edge where it was.
  std::fill(t.sine, t.sine + 256, 0);
  std::fill(t.cosine, t.cosine + 256, 0);
  std::memset(t.height_map, 0, 65536);
  std::memset(t.texture, 0, 65536);
  for (int p = 0; p < 65536; ++p) {
    t.light_spot[p] = static_cast<uint8_t>(p & 255);
    t.shade[p] = static_cast<uint32_t>(p >> 8);
  }
  const int right[8] = {0, 5, 3, 8, 8, 2, 12, 1};
  const int left[8] = {-1, -6, -2, -9, -9, 0, -12, -3};
  for (int i = 0; i < 128; ++i) {
    t.sine40[i] = i < 8 ? right[i] : -50;
    t.sine40[255 - i] = i < 8 ? left[i] : 50;
  }
  build_gradient();
  photon_set_phases(t0);
  Frame f;
  std::fill(f.px.begin(), f.px.end(), 0xFF000000u);
  draw_cylinder(f.data(), 6400);
  struct Run {
    int from, to;
    uint32_t step_light;
  } runs[] = {{149, 151, 122}, {152, 154, 125}, {155, 159, 127}, {160, 160, 128},
              {161, 165, 129}, {166, 168, 131}, {169, 172, 134}};
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      uint32_t want = 0xFF000000u;
      for (const Run& r : runs)
        if (x >= r.from && x <= r.to) want = r.step_light;
      ASSERT_EQ(f.at(x, y), want) << "row " << y << " column " << x;
    }
}

TEST_F(Photon, GoldenFrames) {
  // The band's 32-bit additions carry between channels over this
  // background; the checksum holds that too.
  struct Case {
    uint32_t e;
    uint64_t sum;
  } cases[] = {{1500, 9338955750503249919u}, {7000, 13111136366635804225u}};
  for (const Case& c : cases) {
    photon_reset();
    Frame f = effect_test::patterned_frame();
    photon_effect(f.data(), t0);
    f = effect_test::patterned_frame();
    photon_effect(f.data(), t0 + c.e);
    EXPECT_EQ(checksum(f), c.sum) << c.e;
  }
}

TEST(PhotonWithoutTables, DrawsNothing) {
  photon_free();
  Frame f;
  photon_effect(f.data(), t0);
  update_height_map(t0);
  build_gradient();
  photon_set_phases(t0);
  draw_cylinder(f.data(), 10000);
  EXPECT_TRUE(std::all_of(f.px.begin(), f.px.end(), [](uint32_t v) { return v == 0; }));
}

}  // namespace

namespace {

uint32_t generator_after(uint32_t seed, int draws) {
  for (int i = 0; i < draws; ++i) seed = seed * 214013u + 2531011u;
  return seed;
}

// The tables are finished on a helper thread, but the show's generator must
// move on exactly as if photon_init had drawn everything itself: the
// physics backdrop and the title draw from it next.
TEST(PhotonInit, LeavesTheGeneratorWhereDrawingInOrderWould) {
  // Once the height field's noise exists, only the texture draws (65536).
  update_height_map(0);
  demo_srand(7);
  photon_init();
  EXPECT_EQ(demo_rand_state, generator_after(7, 65536));
  // Freed while the helper may still be building: it is joined first.
  photon_free();
  photon_init();
  photon_free();
  EXPECT_EQ(demo_rand_state, generator_after(7, 2 * 65536));
}

}  // namespace

namespace {

// Built on the helper thread, on the first reader's thread, or on the
// helper while a reader already waits: the same tables.
TEST(PhotonInit, TablesAreTheSameWhoeverBuildsThem) {
  auto digest_after = [](bool background) {
    demo_srand(3);
    photon_init();
    if (background) photon_build_in_background();
    const PhotonTables t = photon_tables();
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* p, size_t n) {
      const uint8_t* b = static_cast<const uint8_t*>(p);
      for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    mix(t.texture, 65536);
    mix(t.shade, 65536 * 4);
    mix(t.height_map, 65536);
    mix(t.light_spot, 65536);
    photon_free();
    return h;
  };
  const uint64_t here = digest_after(false);
  EXPECT_EQ(digest_after(true), here);
  photon_init();
  photon_build_in_background();
  photon_build_in_background();  // once is all it starts
  photon_free();
}

}  // namespace
