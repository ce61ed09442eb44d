// Anti-aliased drawing into 32-bit pixel rows: a line and an axis-aligned
// ellipse outline, both handing every sample to a plot callback as a pair
// of neighbouring pixels and a split fraction.
#pragma once

#include <cstdint>

// p: the pixel the sample falls in; q: its neighbour below (column samples)
// or to the right (row samples); f in [0, 1): how far the exact position
// lies from p towards q. colour: bytes 0..2 are the amounts for pixel bytes
// 0..2.
using PlotPairFn = void (*)(uint32_t* p, uint32_t* q, uint32_t colour, float f);

// Adds colour x (1 - f) to p and colour x f to q, per channel, saturating
// at 255. Byte 3 of both pixels is left alone.
void plot_add_pair(uint32_t* p, uint32_t* q, uint32_t colour, float f);

// plot(p, q, colour, f), then pulls both pixels' colour bytes back toward
// their earlier values by `cancel` (0 full plot, 1 no change).
void plot_pair_partial(PlotPairFn plot, uint32_t* p, uint32_t* q, uint32_t colour, float f,
                       float cancel);

void draw_aa_line(uint32_t* target, int stride, int xmin, int ymin, int xmax, int ymax, float x1,
                  float y1, float x2, float y2, uint32_t colour, PlotPairFn plot);

void draw_aa_ellipse(uint32_t* target, int stride, int xmin, int ymin, int xmax, int ymax, float cx,
                     float cy, float rx, float ry, uint32_t colour, PlotPairFn plot);
