// The physics effect: a wire-frame cube of springs held still while the
// camera swings (variant 0), then dropped through a column of spheres with
// the camera following its centre (variants 1 to 3).
#pragma once

#include <cstdint>

#include "effects/physics_world.h"

// The eight corners of the cube of edge 2 around `centre`, in the order
// the springs refer to.
void make_cube_corners(Vec3 centre, Vec3* corners);
// The 28 springs between particles base..base + 7: 12 edges (kind 1), 12
// face diagonals (kind 2), 4 body diagonals (kind 3).
void add_cube_springs(PhysicsWorld& world, int base);

void physics_init();
// variant: the music order minus 12 (0 to 3).
void physics_effect(uint32_t* frame, uint32_t now, int variant);
// Draws the cube's edges and, while spheres take part, the spheres: 20
// pixels per world unit, the camera point at pixel (width / 2, height / 2 - 75).
// A sphere wholly above the top edge is deactivated for good.
void world_render(PhysicsWorld& world, uint32_t* frame, int width, int height, Vec3 camera,
                  float brightness);

// The scene's world, and a way back to the state before physics_init
// (tests and offline tools only).
PhysicsWorld& physics_world();
void physics_reset();
