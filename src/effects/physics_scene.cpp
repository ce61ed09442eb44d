#include "effects/physics_scene.h"

#include <algorithm>
#include <cmath>

#include "effects/aa_primitives.h"
#include "picture/rand.h"
#include "picture/canvas.h"

namespace {

constexpr float cube_stiffness = 4.0f;
constexpr float cube_damping = 0.01f;
constexpr float pixels_per_unit = 20.0f;

struct PhysicsState {
  PhysicsWorld world;
  uint32_t start_ms = 0;  // 0: not latched yet
  int32_t last_ms = 0;    // elapsed time the world has been advanced to
};

PhysicsState state;

struct ColumnSphere {
  Vec3 centre;
  float radius;
};

constexpr ColumnSphere column_spheres[] = {
    {{1, -4, 1}, 2.0f},  {{-3, -7, 0}, 2.0f},   {{0, -13, 0}, 2.0f},
    {{-4, -21, 0}, 1.5f}, {{-1, -26, -1}, 2.0f}, {{-5, -32, -1}, 1.5f},
};

uint32_t rgb(float r, float g, float b, float brightness) {
  return static_cast<uint32_t>(static_cast<int>(r * brightness)) |
         static_cast<uint32_t>(static_cast<int>(g * brightness)) << 8 |
         static_cast<uint32_t>(static_cast<int>(b * brightness)) << 16;
}

}  // namespace

void make_cube_corners(Vec3 c, Vec3* corners) {
  corners[0] = {c.x - 1, c.y - 1, c.z - 1};
  corners[1] = {c.x - 1, c.y + 1, c.z - 1};
  corners[2] = {c.x + 1, c.y + 1, c.z - 1};
  corners[3] = {c.x + 1, c.y - 1, c.z - 1};
  corners[4] = {c.x - 1, c.y - 1, c.z + 1};
  corners[5] = {c.x - 1, c.y + 1, c.z + 1};
  corners[6] = {c.x + 1, c.y + 1, c.z + 1};
  corners[7] = {c.x + 1, c.y - 1, c.z + 1};
}

void add_cube_springs(PhysicsWorld& world, int base) {
  struct Pair {
    int i, j, kind;
  };
  static constexpr Pair pairs[28] = {
      {0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 0, 1}, {4, 5, 1}, {5, 6, 1}, {6, 7, 1},
      {7, 4, 1}, {0, 4, 1}, {1, 5, 1}, {2, 6, 1}, {3, 7, 1}, {0, 2, 2}, {1, 3, 2},
      {4, 6, 2}, {5, 7, 2}, {0, 7, 2}, {4, 3, 2}, {1, 6, 2}, {5, 2, 2}, {0, 5, 2},
      {1, 4, 2}, {2, 7, 2}, {3, 6, 2}, {0, 6, 3}, {3, 5, 3}, {4, 2, 3}, {7, 1, 3},
  };
  for (const Pair& p : pairs) {
    world_add_spring(world, base + p.i, base + p.j, cube_stiffness, cube_damping, p.kind);
  }
}

void physics_init() {
  state.world = PhysicsWorld{};
  PhysicsWorld& w = state.world;
  w.spheres_active = true;
  w.gravity = {0.0f, -1.0f, 0.0f};
  w.drag = 0.7f;
  w.restitution = 0.8f;
  // With the coefficient drag the cube takes most of the effect to fall
  // past the column; the fixed drag would let it drop through in seconds.
  w.use_drag_coefficient = true;
  world_set_spring_stiffness(w, cube_stiffness);
  world_set_spring_damping(w, cube_damping);

  Vec3 corners[8];
  make_cube_corners({0.0f, 6.0f, 0.0f}, corners);
  world_set_particles(w, corners, 8);
  add_cube_springs(w, 0);

  for (const ColumnSphere& s : column_spheres) world_add_sphere(w, s.centre, s.radius, true);

  // The dim backdrop at z = -10: x in -10..2, y in -40..-5. They never collide.
  demo_srand(100);
  for (int i = 0; i < 50; ++i) {
    const int u = demo_rand();
    const int v = demo_rand();
    const Vec3 centre{static_cast<float>(v) * 0.00036622211f - 10.0f,
                      static_cast<float>(u) * 0.0010681478f - 40.0f, -10.0f};
    world_add_sphere(w, centre, 1.0f, false);
  }

  world_step(w, 0.0001f, true);
}

void physics_reset() {
  state.world = PhysicsWorld{};
  state.start_ms = 0;
  state.last_ms = 0;
}

PhysicsWorld& physics_world() { return state.world; }

void world_render(PhysicsWorld& world, uint32_t* frame, int width, int height, Vec3 camera,
                  float brightness) {
  const int half_w = width / 2;
  const int half_h = height / 2;
  const auto sx = [&](Vec3 p) { return static_cast<float>(half_w) + (p.x - camera.x) * pixels_per_unit; };
  const auto sy = [&](Vec3 p) {
    return static_cast<float>(half_h) + (camera.y - p.y) * pixels_per_unit - 75.0f;
  };

  const int g = static_cast<int>(brightness * 255.0f);
  const uint32_t grey = static_cast<uint32_t>(g) * 0x010101u;
  for (int i = 0; i < world.spring_count; ++i) {
    const Spring& s = world.springs[i];
    if (s.kind != 1) continue;
    const Vec3 a = world.current[s.a].pos;
    const Vec3 b = world.current[s.b].pos;
    draw_aa_line(frame, width, 0, 0, width - 1, height - 1, sx(a), sy(a), sx(b), sy(b), grey,
                 plot_add_pair);
  }

  if (world.sphere_count == 0 || !world.spheres_active) return;
  const uint32_t active_colour = rgb(160.0f, 192.0f, 128.0f, brightness);
  const uint32_t dim_colour = rgb(64.0f, 80.0f, 48.0f, brightness);
  for (int i = 0; i < world.sphere_count; ++i) {
    Sphere& sphere = world.spheres[i];
    const float r = sphere.radius * pixels_per_unit;
    const float cy = sy(sphere.centre);
    if (cy < -r) {
      // Scrolled off the top: it stops colliding, and comes back dim.
      sphere.active = 0;
      continue;
    }
    draw_aa_ellipse(frame, width, 0, 0, width - 1, height - 1, sx(sphere.centre), cy, r, r,
                    sphere.active ? active_colour : dim_colour, plot_add_pair);
  }
}

void physics_effect(uint32_t* frame, uint32_t now, int variant) {
  if (state.start_ms == 0) {
    state.start_ms = now;
    state.last_ms = 0;
  }
  const auto elapsed = static_cast<int32_t>(now - state.start_ms);

  float brightness = 1.0f;
  if (elapsed > 21000) {
    brightness = 1.0f - static_cast<float>(elapsed - 21000) * 0.001f;
    if (brightness < 0.0f) brightness = 0.0f;
  }

  PhysicsWorld& w = state.world;
  // 0.003 time units per millisecond, in 20 steps a frame; frozen in variant
  // 0. A gap of seconds between two frames (a terminal that stopped taking
  // output, a stopped process) would make one frame's steps so long that the
  // integrator blows up and the world turns to NaN for good, so a long gap
  // is stepped in pieces of at most 250 ms, and only its last 10 s are
  // simulated. Frames shorter than a piece step exactly as before.
  constexpr int32_t longest_piece_ms = 250;
  constexpr int32_t longest_gap_ms = 10000;
  if (elapsed - state.last_ms > longest_gap_ms) state.last_ms = elapsed - longest_gap_ms;
  while (elapsed > state.last_ms) {
    const int32_t piece = std::min(elapsed - state.last_ms, longest_piece_ms);
    const float dt = static_cast<float>(piece) * 0.00015f;
    state.last_ms += piece;
    for (int i = 0; i < 20; ++i) world_step(w, dt, variant != 0);
  }

  const Vec3 c = world_centroid(w);
  Vec3 camera{c.x, c.y + 1.0f, c.z};
  if (variant == 0) {
    // Swings with a 2000 ms period from 4 units below rest, still after 5500 ms.
    float amplitude = 4.0f - static_cast<float>(int64_t{elapsed} * 4) * 0.00018181818f;
    if (amplitude < 0.0f) amplitude = 0.0f;
    const float phase = static_cast<float>(elapsed) * 0.0031415927f - 1.5707964f;
    camera.y = static_cast<float>(std::sin(static_cast<double>(phase)) * amplitude + c.y + 1.0);
    w.spheres_active = false;
  } else {
    w.spheres_active = true;
  }
  world_render(w, frame, frame_width, frame_height, camera, brightness);
}
