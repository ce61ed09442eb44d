// The show's pseudo-random generator. Its pictures (the window title, the
// photon noise, the physics backdrop) rely on a generator with the range
// 0..32767, which the C library of this platform does not have, so the show
// carries its own: state = state * 214013 + 2531011, output bits 16..30.
#pragma once

#include <cstdint>

constexpr int demo_rand_max = 32767;

inline uint32_t demo_rand_state = 1;

inline void demo_srand(uint32_t seed) { demo_rand_state = seed; }

inline int demo_rand() {
  demo_rand_state = demo_rand_state * 214013u + 2531011u;
  return static_cast<int>((demo_rand_state >> 16) & 0x7FFF);
}
