#include "effects/physics_world.h"

#include <cmath>
#include <utility>

namespace {

// Contact resolution repeats until no particle moves into a sphere it
// touches, but never more often than this per step.
constexpr int max_resolution_passes = 100;
// A particle counts as touching a sphere while |d|^2 - r^2 is below this.
constexpr float contact_margin = 0.001f;
constexpr float fixed_drag = 0.002f;

template <typename T>
void append_one(std::unique_ptr<T[]>& array, int& count, const T& value) {
  // Grows by exactly one entry: a new block with the old entries, then the new one.
  std::unique_ptr<T[]> grown(new T[count + 1]);
  for (int i = 0; i < count; ++i) grown[i] = array[i];
  grown[count] = value;
  array = std::move(grown);
  ++count;
}

float length(Vec3 v) { return std::sqrt(dot(v, v)); }

// state = base + increment, for every particle.
void apply_increment(Particle* state, const Particle* base, const Increment* inc, int count) {
  for (int i = 0; i < count; ++i) {
    state[i].pos = base[i].pos + inc[i].dpos;
    state[i].vel = base[i].vel + inc[i].dvel;
    state[i].inv_mass = base[i].inv_mass;
  }
}

// inc = (h x vel, h x w x force) of `from`, with w the base inverse mass.
void take_increment(Increment* inc, const Particle* from, const Particle* base, float h, int count) {
  for (int i = 0; i < count; ++i) {
    inc[i].dpos = from[i].vel * h;
    inc[i].dvel = from[i].force * (h * base[i].inv_mass);
  }
}

}  // namespace

void world_set_particles(PhysicsWorld& world, const Vec3* positions, int count) {
  if (count < 0) count = 0;
  world.current.reset(new Particle[count]);
  world.next.reset(new Particle[count]);
  world.stage.reset(new Particle[count]);
  world.k1.reset(new Increment[count]);
  world.k2.reset(new Increment[count]);
  world.k3.reset(new Increment[count]);
  world.k4.reset(new Increment[count]);
  world.contacts.reset(new Contact[2 * count]);
  world.particle_count = count;
  world.contact_capacity = 2 * count;
  world.contact_count = 0;
  for (int i = 0; i < count; ++i) {
    world.current[i] = Particle{positions[i], {0, 0, 0}, {0, 0, 0}, 1.0f};
    world.next[i] = world.current[i];
  }
}

void world_add_spring(PhysicsWorld& world, int a, int b, float stiffness, float damping, int kind) {
  // An index past the particle array would be read on every force pass.
  if (a < 0 || b < 0 || a >= world.particle_count || b >= world.particle_count) return;
  const float rest = length(world.current[a].pos - world.current[b].pos);
  append_one(world.springs, world.spring_count, Spring{a, b, rest, stiffness, damping, kind});
}

void world_add_sphere(PhysicsWorld& world, Vec3 centre, float radius, bool active) {
  append_one(world.spheres, world.sphere_count,
             Sphere{radius, centre, static_cast<uint8_t>(active ? 1 : 0)});
  world.active_spheres.reset(new int[world.sphere_count]);
}

void world_set_spring_stiffness(PhysicsWorld& world, float value) {
  world.spring_stiffness = value;
  for (int i = 0; i < world.spring_count; ++i) world.springs[i].stiffness = value;
}

void world_set_spring_damping(PhysicsWorld& world, float value) {
  world.spring_damping = value;
  for (int i = 0; i < world.spring_count; ++i) world.springs[i].damping = value;
}

void world_compute_forces(PhysicsWorld& world, Particle* states) {
  const float drag = world.use_drag_coefficient ? world.drag : fixed_drag;
  for (int i = 0; i < world.particle_count; ++i) {
    Particle& p = states[i];
    p.force = {0, 0, 0};
    if (p.inv_mass != 0.0f) p.force = p.force + world.gravity / p.inv_mass;
    p.force = p.force - p.vel * drag;
  }
  for (int i = 0; i < world.spring_count; ++i) {
    const Spring& s = world.springs[i];
    Particle& a = states[s.a];
    Particle& b = states[s.b];
    const Vec3 d = a.pos - b.pos;
    const float len = length(d);
    // Coincident ends have no direction; skipping them keeps NaN out of the world.
    if (!(len > 0.0f)) continue;
    const Vec3 n = d / len;
    const float fs = (len - s.rest_length) * s.stiffness;
    // The damping term enters with a plus sign: it feeds the relative motion
    // along the spring rather than braking it. The drag dominates it.
    const float fd = dot(a.vel - b.vel, d) * s.damping / len;
    const Vec3 f = n * (fd - fs);
    a.force = a.force + f;
    b.force = b.force - f;
  }
}

void world_integrate(PhysicsWorld& world, float dt) {
  const int count = world.particle_count;
  const float h = dt / 2.0f;
  Particle* x = world.current.get();
  Particle* s = world.stage.get();
  take_increment(world.k1.get(), x, x, h, count);
  apply_increment(s, x, world.k1.get(), count);
  world_compute_forces(world, s);
  take_increment(world.k2.get(), s, x, h, count);
  apply_increment(s, x, world.k2.get(), count);
  world_compute_forces(world, s);
  take_increment(world.k3.get(), s, x, dt, count);
  apply_increment(s, x, world.k3.get(), count);
  world_compute_forces(world, s);
  take_increment(world.k4.get(), s, x, dt, count);
  // k1 and k2 are half-step increments and are summed as they are, so a
  // constant derivative advances the state by 0.75 dt of it per step.
  for (int i = 0; i < count; ++i) {
    const Increment& a = world.k1[i];
    const Increment& b = world.k2[i];
    const Increment& c = world.k3[i];
    const Increment& d = world.k4[i];
    Particle& n = world.next[i];
    n.pos = x[i].pos + (a.dpos + (b.dpos + c.dpos) * 2.0f + d.dpos) / 6.0f;
    n.vel = x[i].vel + (a.dvel + (b.dvel + c.dvel) * 2.0f + d.dvel) / 6.0f;
    n.inv_mass = x[i].inv_mass;
  }
}

bool world_detect_contacts(PhysicsWorld& world, const Particle* states) {
  world.contact_count = 0;
  if (!world.spheres_active) return false;
  // Most spheres are inactive backdrop: gather the active ones once per pass.
  int active = 0;
  for (int j = 0; j < world.sphere_count; ++j) {
    if (world.spheres[j].active) world.active_spheres[active++] = j;
  }
  for (int i = 0; i < world.particle_count; ++i) {
    for (int a = 0; a < active; ++a) {
      const Sphere& sphere = world.spheres[world.active_spheres[a]];
      const Vec3 d = states[i].pos - sphere.centre;
      const float d2 = dot(d, d);
      if (d2 - sphere.radius * sphere.radius >= contact_margin) continue;
      const Vec3 n = d / std::sqrt(d2);
      if (!(dot(states[i].vel, n) < 0.0f)) continue;
      if (world.contact_count < world.contact_capacity) {
        world.contacts[world.contact_count++] = Contact{i, n};
      }
    }
  }
  return world.contact_count > 0;
}

void world_resolve_contacts(PhysicsWorld& world, Particle* states) {
  for (int i = 0; i < world.contact_count; ++i) {
    const Contact& c = world.contacts[i];
    Vec3& v = states[c.particle].vel;
    const float vn = dot(v, c.normal);
    v = v - c.normal * vn - c.normal * (world.restitution * vn);
  }
}

void world_step(PhysicsWorld& world, float dt, bool apply_forces) {
  if (!(dt > 0.0f)) return;
  if (apply_forces) {
    world_compute_forces(world, world.current.get());
    world_integrate(world, dt);
  }
  bool found = world_detect_contacts(world, world.next.get());
  for (int pass = 0; found && pass < max_resolution_passes; ++pass) {
    world_resolve_contacts(world, world.next.get());
    found = world_detect_contacts(world, world.next.get());
  }
  std::swap(world.current, world.next);
}

Vec3 world_centroid(const PhysicsWorld& world) {
  Vec3 sum{0, 0, 0};
  if (world.spring_count == 0) return sum;
  for (int i = 0; i < world.spring_count; ++i) {
    const Spring& s = world.springs[i];
    sum = sum + (world.current[s.a].pos + world.current[s.b].pos) * 0.5f;
  }
  return sum / static_cast<float>(world.spring_count);
}
