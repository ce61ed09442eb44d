#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/physics_world.h"

namespace {

// One particle at `pos`, no springs, gravity (0, -1, 0), restitution 0.8.
PhysicsWorld single_particle(Vec3 pos, float drag = 0.0f) {
  PhysicsWorld w;
  w.gravity = {0.0f, -1.0f, 0.0f};
  w.drag = drag;
  w.restitution = 0.8f;
  world_set_particles(w, &pos, 1);
  return w;
}

void set_velocity(PhysicsWorld& w, int i, Vec3 v) {
  w.current[i].vel = v;
  w.next[i].vel = v;
}

TEST(PhysicsWorld, FreeFallAdvancesThreeQuartersOfTheDerivative) {
  // The half-step increments are summed undoubled: velocity -0.75 dt, and
  // a drop of 2.5 / 6 x dt^2.
  PhysicsWorld w = single_particle({0.0f, 10.0f, 0.0f});
  world_step(w, 0.1f, true);
  EXPECT_NEAR(w.current[0].vel.y, -0.075f, 1e-7);
  EXPECT_NEAR(w.current[0].pos.y, 10.0f - 2.5f / 6.0f * 0.01f, 1e-6);
  EXPECT_EQ(w.current[0].vel.x, 0.0f);
  EXPECT_EQ(w.current[0].inv_mass, 1.0f);
}

TEST(PhysicsWorld, DragFlagSelectsTheModel) {
  // With drag 0.7 the coefficient model brakes visibly; the fixed model
  // (-0.002 x vel) hardly differs from free fall.
  PhysicsWorld coefficient = single_particle({0, 0, 0}, 0.7f);
  PhysicsWorld fixed = single_particle({0, 0, 0}, 0.7f);
  fixed.use_drag_coefficient = false;
  for (int i = 0; i < 10; ++i) {
    world_step(coefficient, 0.1f, true);
    world_step(fixed, 0.1f, true);
  }
  const float free_fall = -0.75f;  // ten steps of -0.075
  EXPECT_NEAR(fixed.current[0].vel.y, free_fall, 2e-3);
  EXPECT_GT(coefficient.current[0].vel.y, free_fall + 0.1f);
  EXPECT_LT(coefficient.current[0].vel.y, 0.0f);
}

TEST(PhysicsWorld, SpringsTakeTheirRestLengthWhenAddedAndIgnoreBadIndices) {
  const Vec3 pos[3] = {{0, 0, 0}, {3, 4, 0}, {0, 0, 2}};
  PhysicsWorld w;
  w.gravity = {0, 0, 0};
  world_set_particles(w, pos, 3);
  world_add_spring(w, -1, 1, 4.0f, 0.01f, 1);
  world_add_spring(w, 0, 3, 4.0f, 0.01f, 1);  // no particle 3
  EXPECT_EQ(w.spring_count, 0);
  world_add_spring(w, 0, 1, 4.0f, 0.01f, 1);
  world_add_spring(w, 1, 2, 4.0f, 0.01f, 2);
  ASSERT_EQ(w.spring_count, 2);
  EXPECT_FLOAT_EQ(w.springs[0].rest_length, 5.0f);
  EXPECT_FLOAT_EQ(w.springs[1].rest_length, std::sqrt(29.0f));
  // A body at its rest shape and at rest exerts no force.
  world_compute_forces(w, w.current.get());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(w.current[i].force.x, 0.0f);
    EXPECT_EQ(w.current[i].force.y, 0.0f);
    EXPECT_EQ(w.current[i].force.z, 0.0f);
  }
  world_set_spring_stiffness(w, 7.0f);
  world_set_spring_damping(w, 0.5f);
  EXPECT_EQ(w.springs[1].stiffness, 7.0f);
  EXPECT_EQ(w.springs[0].damping, 0.5f);
  EXPECT_EQ(w.spring_stiffness, 7.0f);
}

TEST(PhysicsWorld, StretchedSpringPullsAndItsDampingFeedsTheMotion) {
  const Vec3 pos[2] = {{0, 0, 0}, {1, 0, 0}};
  PhysicsWorld w;
  w.gravity = {0, 0, 0};
  world_set_particles(w, pos, 2);
  world_add_spring(w, 0, 1, 2.0f, 0.5f, 1);
  w.current[1].pos.x = 1.5f;  // stretched by 0.5
  w.current[0].vel = {-1, 0, 0};  // the ends part at speed 1
  world_compute_forces(w, w.current.get());
  // d = a - b = (-1.5, 0, 0); fs = 0.5 x 2 = 1; fd = (v_a - v_b) . d x 0.5 / 1.5 = 0.5.
  // F = n (fd - fs) with n = (-1, 0, 0) is +0.5 on a: the plus-signed
  // damping feeds the parting motion, the stretch pulls a back towards b.
  EXPECT_NEAR(w.current[0].force.x, 0.5f, 1e-6);
  EXPECT_NEAR(w.current[1].force.x, -0.5f, 1e-6);
}

struct ContactCase {
  const char* name;
  Vec3 particle;
  Vec3 velocity;
  bool sphere_active;
  bool world_spheres_active;
  int contacts;
};

TEST(PhysicsWorld, ContactDetectionTable) {
  const ContactCase cases[] = {
      {"moving in", {0, 1.0004f, 0}, {0, -1, 0}, true, true, 1},
      {"moving away", {0, 1.0004f, 0}, {0, 1, 0}, true, true, 0},
      {"along the surface", {0, 1.0004f, 0}, {1, 0, 0}, true, true, 0},
      {"outside the margin", {0, 1.001f, 0}, {0, -1, 0}, true, true, 0},
      {"inside the sphere", {0, 0.5f, 0}, {0, -1, 0}, true, true, 1},
      {"inactive sphere", {0, 1.0f, 0}, {0, -1, 0}, false, true, 0},
      {"world spheres off", {0, 1.0f, 0}, {0, -1, 0}, true, false, 0},
  };
  for (const ContactCase& c : cases) {
    PhysicsWorld w = single_particle(c.particle);
    world_add_sphere(w, {0, 0, 0}, 1.0f, c.sphere_active);
    w.spheres_active = c.world_spheres_active;
    set_velocity(w, 0, c.velocity);
    EXPECT_EQ(world_detect_contacts(w, w.current.get()), c.contacts > 0) << c.name;
    EXPECT_EQ(w.contact_count, c.contacts) << c.name;
  }
}

TEST(PhysicsWorld, ContactReversesTheNormalVelocityScaledByRestitution) {
  PhysicsWorld w = single_particle({0, 1, 0});
  world_add_sphere(w, {0, 0, 0}, 1.0f, true);
  set_velocity(w, 0, {0.5f, -1, 0});
  world_step(w, 1.0f, false);
  EXPECT_FLOAT_EQ(w.current[0].vel.x, 0.5f);  // tangential part kept
  EXPECT_FLOAT_EQ(w.current[0].vel.y, 0.8f);
  EXPECT_EQ(w.current[0].pos.y, 1.0f);  // positions are not corrected
}

TEST(PhysicsWorld, ParticleTouchingTwoSpheresGetsBothContactsInOnePass) {
  // On top of two spheres, moving straight down into both.
  PhysicsWorld w = single_particle({0, 1, 0});
  world_add_sphere(w, {-0.6f, 0.2f, 0}, 1.0f, true);
  world_add_sphere(w, {0.6f, 0.2f, 0}, 1.0f, true);
  set_velocity(w, 0, {0, -1, 0});
  ASSERT_TRUE(world_detect_contacts(w, w.current.get()));
  EXPECT_EQ(w.contact_count, 2);
  EXPECT_EQ(w.contacts[0].particle, 0);
  EXPECT_NEAR(w.contacts[0].normal.x, 0.6f, 1e-6);  // first sphere first
  EXPECT_NEAR(w.contacts[1].normal.x, -0.6f, 1e-6);
}

TEST(PhysicsWorld, ContactListNeverOverflows) {
  // Three spheres around one particle: the list has room for two.
  PhysicsWorld w = single_particle({0, 0, 0});
  world_add_sphere(w, {0, -1, 0}, 1.0f, true);
  world_add_sphere(w, {-1, 0, 0}, 1.0f, true);
  world_add_sphere(w, {0, 0, -1}, 1.0f, true);
  set_velocity(w, 0, {-1, -1, -1});
  EXPECT_TRUE(world_detect_contacts(w, w.current.get()));
  EXPECT_EQ(w.contact_count, 2);
}

TEST(PhysicsWorld, ResolutionStopsAfterAHundredPasses) {
  // Squeezed between two spheres: every pass sends the particle into the
  // other one, halving its speed, so only the pass limit ends the loop.
  PhysicsWorld w = single_particle({0, 0, 0});
  w.restitution = 0.5f;
  world_add_sphere(w, {-1, 0, 0}, 1.0f, true);
  world_add_sphere(w, {1, 0, 0}, 1.0f, true);
  set_velocity(w, 0, {-1, 0, 0});
  world_step(w, 1.0f, false);
  // Pass k leaves (-1)^(k+1) x 0.5^k.
  EXPECT_FLOAT_EQ(w.current[0].vel.x, -std::ldexp(1.0f, -100));
}

TEST(PhysicsWorld, NonPositiveStepChangesNothing) {
  for (float dt : {0.0f, -0.5f, NAN}) {
    PhysicsWorld w = single_particle({0, 5, 0});
    const Particle* before = w.current.get();
    world_step(w, dt, true);
    EXPECT_EQ(w.current.get(), before) << dt;
    EXPECT_EQ(w.current[0].pos.y, 5.0f) << dt;
    EXPECT_EQ(w.current[0].vel.y, 0.0f) << dt;
  }
}

TEST(PhysicsWorld, StepsWithoutForcesOnlyExchangeTheArrays) {
  PhysicsWorld w = single_particle({0, 5, 0});
  world_step(w, 0.1f, true);
  const Particle* stepped = w.current.get();
  const float y = w.current[0].pos.y;
  world_step(w, 0.1f, false);
  EXPECT_NE(w.current.get(), stepped);
  EXPECT_EQ(w.current[0].pos.y, 5.0f);  // the previous state
  world_step(w, 0.1f, false);
  EXPECT_EQ(w.current.get(), stepped);
  EXPECT_EQ(w.current[0].pos.y, y);
}

TEST(PhysicsWorld, CentroidIsTheMeanOfSpringMidpoints) {
  const Vec3 pos[3] = {{0, 0, 0}, {2, 0, 0}, {0, 4, 0}};
  PhysicsWorld w;
  world_set_particles(w, pos, 3);
  EXPECT_EQ(world_centroid(w).x, 0.0f);  // no springs: the origin, not NaN
  world_add_spring(w, 0, 1, 1, 0, 1);  // midpoint (1, 0)
  world_add_spring(w, 0, 2, 1, 0, 1);  // midpoint (0, 2)
  world_add_spring(w, 0, 2, 1, 0, 1);  // counted twice
  const Vec3 c = world_centroid(w);
  EXPECT_FLOAT_EQ(c.x, 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(c.y, 4.0f / 3.0f);
}

TEST(PhysicsWorld, SetParticlesReplacesTheStateAndSizesTheContacts) {
  PhysicsWorld w = single_particle({1, 2, 3});
  std::vector<Vec3> pos(5, Vec3{0, 7, 0});
  world_set_particles(w, pos.data(), 5);
  EXPECT_EQ(w.particle_count, 5);
  EXPECT_EQ(w.contact_capacity, 10);
  EXPECT_EQ(w.next[4].pos.y, 7.0f);
  EXPECT_EQ(w.current[4].inv_mass, 1.0f);
}

}  // namespace
