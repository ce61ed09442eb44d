#include "effects/burning_ship.h"

#include <cmath>

namespace {

constexpr int grid_columns = 81, grid_rows = 51;  // one corner past each edge
constexpr int max_count = 31;
// Pixel steps per unit of zoom; grid samples are four pixels apart.
constexpr double pixel_dx = 0.0090625, pixel_dy = -0.01;

uint32_t start_ms = 0;
int32_t consumed_ms = 0;
float zoom = 10.0f;
uint8_t corners[grid_rows][grid_columns];

inline uint32_t add_clamped(uint32_t pixel, int k, int amount) {
  const int shift = 8 * k;
  int v = static_cast<int>((pixel >> shift) & 0xFF) + amount;
  if (v > 255) v = 255;
  return (pixel & ~(0xFFu << shift)) | static_cast<uint32_t>(v) << shift;
}

// v = 255 - 8c goes to red in full, to green as v/2 + v/4, to blue as v/2,
// each with the fade on top and clamped; byte 3 is left alone.
inline void colour_pixel(uint32_t& pixel, int count, int fade) {
  const int v = 255 - 8 * count;
  uint32_t p = pixel;
  p = add_clamped(p, 0, v + fade);
  p = add_clamped(p, 1, v / 2 + v / 4 + fade);
  p = add_clamped(p, 2, v / 2 + fade);
  pixel = p;
}

}  // namespace

// The iteration is carried out in double precision so that the deep end of
// the zoom (steps below 1e-9) still resolves; the escape test is on the sum
// re + im, not on the modulus, and a sum that is not a number does not stop
// the loop (it runs to the full count).
int burning_ship_count(double x, double y) {
  double re = 0.0, im = 0.0;
  int count = 0;
  for (;;) {
    if (re + im >= 2.0) break;
    ++count;
    const double next_re = re * re - im * im - x;
    im = 2.0 * std::fabs(re * im) - y;
    re = next_re;
    if (count == max_count) break;
  }
  return count;
}

void burning_ship_reset() {
  start_ms = 0;
  consumed_ms = 0;
  zoom = 10.0f;
}

BurningShipState burning_ship_state() { return BurningShipState{start_ms, consumed_ms, zoom}; }

void burning_ship_effect(uint32_t* frame, uint32_t now_ms, int order) {
  if (start_ms == 0) {
    start_ms = now_ms;
    consumed_ms = 0;
  }
  const int32_t elapsed = static_cast<int32_t>(now_ms - start_ms);
  // One zoom factor per started 10 ms, all of one call's steps with the
  // factor of that call's order.
  if (consumed_ms < elapsed) {
    const int32_t n = (elapsed - consumed_ms + 9) / 10;
    consumed_ms += 10 * n;
    const float factor = order >= 11 ? 0.985f : 0.995f;
    for (int32_t k = 0; k < n; ++k) zoom *= factor;
  }
  const int fade = elapsed / 10 < 200 ? 200 - elapsed / 10 : 0;

  const double z = zoom;
  const double x0 = 1.8 - 2.6 * z, y0 = 1.5 * z;
  const double dx = pixel_dx * z, dy = pixel_dy * z;
  const double grid_dx = 4.0 * dx, grid_dy = 4.0 * dy;
  double column_x[grid_columns], row_y[grid_rows];
  {
    double x = x0;
    for (int j = 0; j < grid_columns; ++j, x += grid_dx) column_x[j] = x;
    double y = y0;
    for (int r = 0; r < grid_rows; ++r, y += grid_dy) row_y[r] = y;
  }
  for (int r = 0; r < grid_rows; ++r)
    for (int j = 0; j < grid_columns; ++j)
      corners[r][j] = static_cast<uint8_t>(burning_ship_count(column_x[j], row_y[r]));

  for (int r = 0; r < grid_rows - 1; ++r)
    for (int j = 0; j < grid_columns - 1; ++j) {
      uint32_t* block = frame + (4 * r) * 320 + 4 * j;
      const int c = corners[r][j];
      if (c == corners[r][j + 1] && c == corners[r + 1][j] && c == corners[r + 1][j + 1]) {
        // Flat even where finer structure inside would give other counts.
        for (int py = 0; py < 4; ++py)
          for (int px = 0; px < 4; ++px) colour_pixel(block[py * 320 + px], c, fade);
        continue;
      }
      double y = row_y[r];
      for (int py = 0; py < 4; ++py, y += dy) {
        double x = column_x[j];
        for (int px = 0; px < 4; ++px, x += dx)
          colour_pixel(block[py * 320 + px], burning_ship_count(x, y), fade);
      }
    }
}
