// Photon refraction and voxel cylinder: a bumpy, twisting textured column
// lit through the gradient of a moving height field, in front of a waving
// texture band that rises from the bottom of the screen.
#pragma once

#include <cstdint>

// Builds every table. The texture noise is drawn at once from the show's
// generator in whatever state it is; the height field's noise moves the
// generator on as if it had been reseeded with 0 and drawn 262144 times, on
// the first call of the process. The rest (a few tens of milliseconds) is
// left for photon_build_in_background, or else for the first function below
// that needs the tables (each waits for them).
void photon_init();
// Starts a helper thread on the tables photon_init left; nothing when there
// is nothing left to build. The thread first calls thread_setup, if given
// (the show lowers the thread's priority there).
void photon_build_in_background(void (*thread_setup)() = nullptr);
// Builds what photon_init left on the calling thread, for platforms without
// threads; nothing when there is nothing left to build.
void photon_build_now();
// Releases the tables built by photon_init (the height field's noise and
// wave pattern stay until the process ends).
void photon_free();
// Draws one frame over the 320 x 200 canvas. Draws nothing outside
// photon_init .. photon_free (nor do the steps below).
void photon_effect(uint32_t* frame, uint32_t now_ms);

// Forgets the latched start time (tests and offline tools).
void photon_reset();

// The tables, for tests (which may overwrite them to build a fixture).
// Null outside photon_init .. photon_free; noise_base and wave_pattern are
// null until the first height-map update and then stay.
struct PhotonTables {
  int* sine;                 // 256: 65535 sin(i 2 pi / 256), truncated
  int* cosine;               // 256
  int* sine40;               // 256: floor(sine x 40 / 65536)
  uint8_t* texture;          // 65536 texels 0..127, row x 256 + column
  uint8_t* palette;          // 256 x (p0, p1, p2)
  uint32_t* shade;           // 65536 pixels: light x 256 + texel
  uint32_t* colour_texture;  // 65536: texel x 66051
  uint8_t* light_spot;       // 65536
  uint8_t* height_map;       // 65536
  int* gradient;             // 65536
  uint8_t* noise_base;       // 512 x 512
  uint8_t* wave_pattern;     // 512 x 512
};
PhotonTables photon_tables();

// The per-frame steps, in the order photon_effect runs them (exposed for
// tests): the phase bytes of tick now_ms, the height field for tick t and
// its gradient, then the cylinder e milliseconds into the effect.
void photon_set_phases(uint32_t now_ms);
void update_height_map(uint32_t t);
void build_gradient();
void draw_cylinder(uint32_t* frame, uint32_t e);
