// Per-frame cost of the physics effect: 20 world steps and the drawing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "effects/physics_scene.h"

namespace {

struct WorldSnapshot {
  std::vector<Particle> current, next;
  std::vector<uint8_t> active;
  bool spheres_active;
};

WorldSnapshot take(const PhysicsWorld& w) {
  WorldSnapshot s;
  s.current.assign(w.current.get(), w.current.get() + w.particle_count);
  s.next.assign(w.next.get(), w.next.get() + w.particle_count);
  for (int i = 0; i < w.sphere_count; ++i) s.active.push_back(w.spheres[i].active);
  s.spheres_active = w.spheres_active;
  return s;
}

void restore(PhysicsWorld& w, const WorldSnapshot& s) {
  for (int i = 0; i < w.particle_count; ++i) {
    w.current[i] = s.current[i];
    w.next[i] = s.next[i];
  }
  for (int i = 0; i < w.sphere_count; ++i) w.spheres[i].active = s.active[i];
  w.spheres_active = s.spheres_active;
}

// One 20 ms frame of the falling variant, as the effect runs it.
void frame(PhysicsWorld& w, uint32_t* pixels) {
  for (int i = 0; i < 20; ++i) world_step(w, 20 * 0.00015f, true);
  const Vec3 c = world_centroid(w);
  world_render(w, pixels, 320, 200, {c.x, c.y + 1.0f, c.z}, 1.0f);
}

std::vector<uint32_t> pixels(320 * 200, 0);

// The costliest frame of the whole fall (the most contact passes), found
// once by replaying every frame from its saved state.
const WorldSnapshot& heaviest_frame() {
  static WorldSnapshot heaviest = [] {
    physics_reset();
    physics_init();
    PhysicsWorld& w = physics_world();
    std::vector<WorldSnapshot> states;
    for (int e = 0; e < 21000; e += 20) {
      states.push_back(take(w));
      frame(w, pixels.data());
    }
    size_t worst = 0;
    double worst_ns = 0;
    for (size_t i = 0; i < states.size(); ++i) {
      double best = 1e18;
      for (int r = 0; r < 5; ++r) {
        restore(w, states[i]);
        const auto t0 = std::chrono::steady_clock::now();
        frame(w, pixels.data());
        best = std::min(best, std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count());
      }
      if (best > worst_ns) {
        worst_ns = best;
        worst = i;
      }
    }
    return states[worst];
  }();
  return heaviest;
}

void BM_PhysicsHeaviestFrame(benchmark::State& state) {
  const WorldSnapshot& s = heaviest_frame();
  PhysicsWorld& w = physics_world();
  for (auto _ : state) {
    restore(w, s);
    frame(w, pixels.data());
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_PhysicsHeaviestFrame);

void BM_PhysicsWholeFall(benchmark::State& state) {
  // Mean over all 1050 frames of the effect's 21 s.
  for (auto _ : state) {
    state.PauseTiming();
    physics_reset();
    physics_init();
    state.ResumeTiming();
    for (int e = 0; e < 21000; e += 20) frame(physics_world(), pixels.data());
  }
  state.counters["per_frame"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 1050, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
      benchmark::Counter::kIs1000);
}
BENCHMARK(BM_PhysicsWholeFall)->Unit(benchmark::kMillisecond);

void BM_PhysicsEveryStepAtThePassLimit(benchmark::State& state) {
  // The bound: all eight particles squeezed between two spheres with full
  // restitution, so each of the 20 steps runs all 100 contact passes over
  // the scene's 56 spheres.
  physics_reset();
  physics_init();
  PhysicsWorld& w = physics_world();
  w.restitution = 1.0f;
  for (int i = 0; i < 8; ++i) {
    const Vec3 p = w.current[i].pos;
    world_add_sphere(w, {p.x - 1, p.y, p.z}, 1.0f, true);
    world_add_sphere(w, {p.x + 1, p.y, p.z}, 1.0f, true);
  }
  for (int i = 0; i < 8; ++i) {
    w.current[i].vel = w.next[i].vel = {1, 0, 0};
  }
  for (auto _ : state) {
    for (int i = 0; i < 20; ++i) world_step(w, 20 * 0.00015f, false);
    world_render(w, pixels.data(), 320, 200, {0, 7, 0}, 1.0f);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_PhysicsEveryStepAtThePassLimit);

}  // namespace
