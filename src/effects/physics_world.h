// A small soft-body simulator: point masses joined by springs, pulled by
// gravity, slowed by drag and bounced off fixed spheres. Each step is a
// four-stage Runge-Kutta integration followed by contact passes.
#pragma once

#include <cstdint>
#include <memory>

struct Vec3 {
  float x, y, z;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator/(Vec3 a, float s) { return {a.x / s, a.y / s, a.z / s}; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct Particle {
  Vec3 pos;
  Vec3 vel;
  Vec3 force;  // sum of the forces of the last evaluation
  float inv_mass;
};

struct Spring {
  int a;
  int b;
  float rest_length;
  float stiffness;
  float damping;
  int kind;  // 1 edge, 2 face diagonal, 3 body diagonal; only drawing reads it
};

struct Sphere {
  float radius;
  Vec3 centre;
  uint8_t active;
};

struct Contact {
  int particle;
  Vec3 normal;  // unit length, from the sphere's centre towards the particle
};

// Per particle, one Runge-Kutta increment of position and of velocity.
struct Increment {
  Vec3 dpos;
  Vec3 dvel;
};

class PhysicsWorld {
 public:
  PhysicsWorld() = default;
  PhysicsWorld(PhysicsWorld&&) = default;
  PhysicsWorld& operator=(PhysicsWorld&&) = default;
  virtual ~PhysicsWorld() = default;

  Vec3 gravity{0.0f, -1.0f, 0.0f};
  float drag = 0.0f;
  float restitution = 0.0f;
  float spring_stiffness = 0.0f;
  float spring_damping = 0.0f;
  // Coefficient drag (-drag x vel) when set, else the fixed -0.002 x vel.
  bool use_drag_coefficient = true;
  bool spheres_active = true;

  int particle_count = 0;
  std::unique_ptr<Particle[]> current;
  std::unique_ptr<Particle[]> next;

  // Integrator scratch: the stage state and the four increments.
  std::unique_ptr<Particle[]> stage;
  std::unique_ptr<Increment[]> k1, k2, k3, k4;

  int spring_count = 0;
  std::unique_ptr<Spring[]> springs;
  int sphere_count = 0;
  std::unique_ptr<Sphere[]> spheres;
  // Scratch for contact detection: the indices of the active spheres.
  std::unique_ptr<int[]> active_spheres;

  int contact_capacity = 0;
  int contact_count = 0;
  std::unique_ptr<Contact[]> contacts;
};

// Replaces all particles by `count` at rest at `positions` (inv_mass 1).
void world_set_particles(PhysicsWorld& world, const Vec3* positions, int count);
// Ignored when an index is outside the particle array. The rest length is
// the particles' distance now.
void world_add_spring(PhysicsWorld& world, int a, int b, float stiffness, float damping, int kind);
void world_add_sphere(PhysicsWorld& world, Vec3 centre, float radius, bool active);
// Store the default and overwrite every existing spring's value.
void world_set_spring_stiffness(PhysicsWorld& world, float value);
void world_set_spring_damping(PhysicsWorld& world, float value);

// Advances by dt (nothing at all when dt is not positive). Without
// apply_forces only the contact passes run and the arrays are exchanged.
void world_step(PhysicsWorld& world, float dt, bool apply_forces);
// Mean over the springs of their midpoints in the current array.
Vec3 world_centroid(const PhysicsWorld& world);

// The stages of a step, exposed for tests.
void world_compute_forces(PhysicsWorld& world, Particle* states);
void world_integrate(PhysicsWorld& world, float dt);
bool world_detect_contacts(PhysicsWorld& world, const Particle* states);
void world_resolve_contacts(PhysicsWorld& world, Particle* states);
