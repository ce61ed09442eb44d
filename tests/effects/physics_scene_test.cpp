#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "effects/physics_scene.h"
#include "effect_canvas.h"

namespace {

float distance(Vec3 a, Vec3 b) {
  const Vec3 d = a - b;
  return std::sqrt(dot(d, d));
}

// Bounding box of the pixels that differ from zero.
struct Box {
  int x0 = 320, y0 = 200, x1 = -1, y1 = -1;
  bool empty() const { return x1 < 0; }
  float centre_x() const { return (x0 + x1) / 2.0f; }
  float centre_y() const { return (y0 + y1) / 2.0f; }
};

Box lit_box(const std::vector<uint32_t>& frame) {
  Box b;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (frame[y * 320 + x] & 0xFFFFFF) {
        b.x0 = std::min(b.x0, x);
        b.x1 = std::max(b.x1, x);
        b.y0 = std::min(b.y0, y);
        b.y1 = std::max(b.y1, y);
      }
    }
  }
  return b;
}

class PhysicsScene : public ::testing::Test {
 protected:
  void SetUp() override {
    physics_reset();
    physics_init();
    frame.assign(320 * 200, 0);
  }
  void TearDown() override { physics_reset(); }
  // Frames every 20 ms from `from` to `to` elapsed (inclusive) of a clock
  // starting at base_ms, each over a black frame.
  void run(int from, int to, int variant) {
    for (int e = from; e <= to; e += 20) {
      std::fill(frame.begin(), frame.end(), 0);
      physics_effect(frame.data(), base_ms + static_cast<uint32_t>(e), variant);
    }
  }
  static constexpr uint32_t base_ms = 40000;
  std::vector<uint32_t> frame;
};

TEST(CubeBuilding, CornersAndSpringsFormTheCube) {
  Vec3 corners[8];
  make_cube_corners({0, 6, 0}, corners);
  EXPECT_EQ(corners[0].y, 5.0f);
  EXPECT_EQ(corners[2].x, 1.0f);
  EXPECT_EQ(corners[6].z, 1.0f);
  PhysicsWorld w;
  world_set_particles(w, corners, 8);
  add_cube_springs(w, 0);
  ASSERT_EQ(w.spring_count, 28);
  // Each kind has its own length: edges 2, face diagonals 2 sqrt 2, body
  // diagonals 2 sqrt 3; no pair appears twice.
  const float lengths[4] = {0, 2.0f, 2.0f * std::sqrt(2.0f), 2.0f * std::sqrt(3.0f)};
  int per_kind[4] = {};
  for (int i = 0; i < 28; ++i) {
    const Spring& s = w.springs[i];
    ASSERT_GE(s.kind, 1);
    ASSERT_LE(s.kind, 3);
    ++per_kind[s.kind];
    EXPECT_NEAR(s.rest_length, lengths[s.kind], 1e-5) << i;
    EXPECT_EQ(s.stiffness, 4.0f);
    EXPECT_EQ(s.damping, 0.01f);
    for (int j = 0; j < i; ++j) {
      const Spring& t = w.springs[j];
      EXPECT_FALSE((s.a == t.a && s.b == t.b) || (s.a == t.b && s.b == t.a)) << i << " " << j;
    }
  }
  EXPECT_EQ(per_kind[1], 12);
  EXPECT_EQ(per_kind[2], 12);
  EXPECT_EQ(per_kind[3], 4);
}

TEST_F(PhysicsScene, InitBuildsTheColumnAndTheDimBackdrop) {
  const PhysicsWorld& w = physics_world();
  ASSERT_EQ(w.particle_count, 8);
  ASSERT_EQ(w.sphere_count, 56);
  EXPECT_EQ(w.spheres[3].radius, 1.5f);
  EXPECT_EQ(w.spheres[5].centre.y, -32.0f);
  for (int i = 0; i < 56; ++i) {
    const Sphere& s = w.spheres[i];
    EXPECT_EQ(s.active != 0, i < 6) << i;
    if (i < 6) continue;
    EXPECT_EQ(s.radius, 1.0f);
    EXPECT_EQ(s.centre.z, -10.0f);
    EXPECT_GE(s.centre.x, -10.0f);
    EXPECT_LE(s.centre.x, 2.0f);
    EXPECT_GE(s.centre.y, -40.0f);
    EXPECT_LE(s.centre.y, -5.0f);
  }
  // The backdrop follows from the show's generator seeded with 100.
  EXPECT_NEAR(w.spheres[6].centre.x, -9.5547f, 1e-3);
  EXPECT_NEAR(w.spheres[6].centre.y, -39.6101f, 1e-3);
  // The set-up step of 0.0001 has barely moved the cube.
  EXPECT_NEAR(world_centroid(w).y, 6.0f, 1e-6);
  EXPECT_LT(w.current[0].vel.y, 0.0f);
}

TEST_F(PhysicsScene, CameraSwingInVariantZero) {
  // (elapsed, cube centre's row on screen): a 2000 ms swing from 4 units
  // below rest, its amplitude shrinking to 0 at 5500 ms.
  struct Case {
    int elapsed;
    float centre_y;
  };
  const Case cases[] = {{1000, 110.45f}, {1500, 45.0f}, {3000, 81.4f}, {5500, 45.0f}, {8000, 45.0f}};
  int done = 0;
  for (const Case& c : cases) {
    run(done, c.elapsed, 0);
    done = c.elapsed + 20;
    const Box b = lit_box(frame);
    ASSERT_FALSE(b.empty()) << c.elapsed;
    EXPECT_NEAR(b.centre_y(), c.centre_y, 1.0f) << c.elapsed;
    EXPECT_NEAR(b.centre_x(), 160.0f, 1.0f) << c.elapsed;
  }
}

TEST_F(PhysicsScene, VariantZeroStartsAboveTheFrameAndFreezesTheCube) {
  run(0, 0, 0);
  EXPECT_TRUE(lit_box(frame).empty());  // centre drawn at y -35
  const Vec3 before = physics_world().current[5].pos;
  run(20, 3000, 0);
  const Vec3 after = physics_world().current[5].pos;
  EXPECT_EQ(before.x, after.x);
  EXPECT_EQ(before.y, after.y);
  EXPECT_FALSE(physics_world().spheres_active);
  // Only the cube's twelve edges: the box is the cube's 40 x 40 pixels.
  const Box b = lit_box(frame);
  EXPECT_LE(b.x1 - b.x0, 42);
  EXPECT_LE(b.y1 - b.y0, 42);
}

TEST_F(PhysicsScene, RestPositionIsDrawnAroundPixel160By45) {
  PhysicsWorld& w = physics_world();
  const Vec3 c = world_centroid(w);
  world_render(w, frame.data(), 320, 200, {c.x, c.y + 1.0f, c.z}, 1.0f);
  const Box b = lit_box(frame);
  EXPECT_NEAR(b.centre_x(), 160.0f, 1.0f);
  EXPECT_NEAR(b.centre_y(), 45.0f, 1.0f);
  EXPECT_NEAR(b.x0, 140, 1);
  EXPECT_NEAR(b.y1, 65, 1);
}

TEST_F(PhysicsScene, ALongGapBetweenFramesLeavesTheWorldFinite) {
  // Frames stop for a while (the terminal stopped taking output) and resume.
  for (int gap_ms : {4000, 15000}) {
    SetUp();
    run(0, 2000, 1);
    std::fill(frame.begin(), frame.end(), 0);
    physics_effect(frame.data(), base_ms + 2000 + static_cast<uint32_t>(gap_ms), 1);
    const Vec3 c = world_centroid(physics_world());
    EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z)) << gap_ms;
    EXPECT_FALSE(lit_box(frame).empty()) << gap_ms;  // the cube is still drawn
  }
}

TEST_F(PhysicsScene, SameTimeTwiceAdvancesOnce) {
  run(0, 2000, 1);
  const std::vector<uint32_t> first = frame;
  const Vec3 pos = physics_world().current[0].pos;
  std::fill(frame.begin(), frame.end(), 0);
  physics_effect(frame.data(), base_ms + 2000, 1);
  EXPECT_EQ(frame, first);
  EXPECT_EQ(physics_world().current[0].pos.y, pos.y);
}

TEST_F(PhysicsScene, CubeIsDeflectedByTheColumnAndKeepsItsShape) {
  run(0, 980, 0);  // the camera's order
  run(1000, 12000, 1);
  const PhysicsWorld& w = physics_world();
  const Vec3 c = world_centroid(w);
  // Gravity is vertical: only the spheres can have pushed it sideways.
  EXPECT_GT(std::fabs(c.x) + std::fabs(c.z), 0.5f);
  // The coefficient drag keeps it among the spheres (down to y -32) for
  // most of the effect.
  EXPECT_LT(c.y, -4.0f);
  EXPECT_GT(c.y, -32.0f);
  for (int i = 0; i < w.spring_count; ++i) {
    const Spring& s = w.springs[i];
    EXPECT_NEAR(distance(w.current[s.a].pos, w.current[s.b].pos), s.rest_length, 0.5f) << i;
  }
}

TEST_F(PhysicsScene, FixedDragLetsTheCubeDropThroughQuickly) {
  physics_world().use_drag_coefficient = false;
  run(0, 980, 0);
  run(1000, 12000, 1);
  EXPECT_LT(world_centroid(physics_world()).y, -100.0f);
}

TEST_F(PhysicsScene, SpheresAboveTheTopAreDeactivatedAndReturnDim) {
  PhysicsWorld& w = physics_world();
  w.spheres_active = true;
  // Top of sphere 0 (centre (1, -4), radius 40 pixels) with the camera at
  // y -0.25: the circle's top at (180, 60).
  const auto sphere0_top_green = [&] {
    std::fill(frame.begin(), frame.end(), 0);
    world_render(w, frame.data(), 320, 200, {0, -0.25f, 0}, 1.0f);
    uint32_t green = 0;
    for (int y = 55; y <= 65; ++y) {
      for (int x = 175; x <= 185; ++x) green = std::max(green, (frame[y * 320 + x] >> 8) & 0xFF);
    }
    return green;
  };
  EXPECT_GT(sphere0_top_green(), 150u);  // active: (160, 192, 128)
  // Camera lower down: sphere 0 lies wholly above the frame, sphere 5
  // (y -32, radius 30 pixels) just reaches below its top edge.
  world_render(w, frame.data(), 320, 200, {0, -34, 0}, 1.0f);
  EXPECT_EQ(w.spheres[0].active, 0);
  EXPECT_EQ(w.spheres[5].active, 1);
  const uint32_t dim = sphere0_top_green();
  EXPECT_GT(dim, 0u);
  EXPECT_LE(dim, 80u);  // dim: (64, 80, 48)
}

TEST_F(PhysicsScene, FadesOutAfterTwentyOneSeconds) {
  const auto red_sum = [](const std::vector<uint32_t>& f) {
    uint64_t sum = 0;
    for (uint32_t p : f) sum += p & 0xFF;
    return static_cast<double>(sum);
  };
  run(0, 21500, 1);
  // The same state drawn at full brightness holds twice the light.
  const Vec3 c = world_centroid(physics_world());
  std::vector<uint32_t> full(320 * 200, 0);
  world_render(physics_world(), full.data(), 320, 200, {c.x, c.y + 1, c.z}, 1.0f);
  ASSERT_GT(red_sum(full), 0.0);
  EXPECT_NEAR(red_sum(frame) / red_sum(full), 0.5, 0.05);
  run(21520, 22000, 1);
  EXPECT_TRUE(lit_box(frame).empty());
}

using effect_test::checksum;

TEST_F(PhysicsScene, GoldenFrames) {
  run(0, 3000, 0);
  EXPECT_EQ(checksum(frame), 486170149068245955u);
  run(3020, 12000, 1);  // among the spheres
  EXPECT_EQ(checksum(frame), 1052416926781237574u);
}

}  // namespace
