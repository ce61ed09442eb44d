// Burning-ship zoomer: an escape-time fractal zoomed toward a fixed point,
// evaluated on a grid of 4 x 4 block corners and per pixel only where a
// block's corners disagree, added with saturation over the background.
#pragma once

#include <cstdint>

// Draws one frame over the 320 x 200 canvas. order is the music order
// being heard: from 11 on the zoom runs faster.
void burning_ship_effect(uint32_t* frame, uint32_t now_ms, int order);

// Back to the state before the first call (tests and offline tools).
void burning_ship_reset();

// The effect's state, for tests.
struct BurningShipState {
  uint32_t start_ms;    // 0 until latched
  int32_t consumed_ms;  // zoom time already applied, a multiple of 10
  float zoom;           // 10 at start, shrinking
};
BurningShipState burning_ship_state();

// The escape count (1..31) of the point (x, y).
int burning_ship_count(double x, double y);
// The same for up to 16 points at once, as the effect evaluates them: two
// lanes per vector, or four (`wide`) where the processor has AVX2. Returns
// false, doing nothing, for more than 16 points or a width not available.
bool burning_ship_count_batch(const double* x, const double* y, int n, uint8_t* out, bool wide);
