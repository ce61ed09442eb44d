#include "effects/burning_ship.h"

#include <cmath>
#include <cstring>
#include "cpu/cpu_features.h"
#include "picture/canvas.h"

namespace {

constexpr int grid_columns = 81, grid_rows = 51;  // one corner past each edge
constexpr int max_count = 31;
// Pixel steps per unit of zoom; grid samples are four pixels apart.
constexpr double pixel_dx = 0.0090625, pixel_dy = -0.01;

uint32_t start_ms = 0;
int32_t consumed_ms = 0;
float zoom = 10.0f;
uint8_t corners[grid_rows][grid_columns];

// The light a pixel of count c receives: v = 255 - 8c to red in full, to
// green as v/2 + v/4, to blue as v/2, each with the fade on top. Amounts
// above 255 saturate any channel anyway, so they are stored clamped, one
// byte per channel, byte 3 zero.
void fill_amounts(uint32_t* amount, int fade) {
  for (int c = 0; c <= max_count; ++c) {
    const int v = 255 - 8 * c;
    auto clamp = [](int a) { return static_cast<uint32_t>(a < 255 ? a : 255); };
    amount[c] = clamp(v + fade) | clamp(v / 2 + v / 4 + fade) << 8 | clamp(v / 2 + fade) << 16;
  }
}

typedef uint8_t Bytes16 __attribute__((vector_size(16)));

// Adds four packed amounts to four neighbouring pixels, every byte
// saturating at 255; byte 3 gets 0 added, so it keeps its value.
inline void add_four(uint32_t* pixels, const uint32_t (&amounts)[4]) {
  Bytes16 a, b;
  std::memcpy(&a, pixels, 16);
  std::memcpy(&b, amounts, 16);
  Bytes16 sum = a + b;
  sum |= reinterpret_cast<Bytes16>(sum < a);  // wrapped bytes become 255
  std::memcpy(pixels, &sum, 16);
}

// The counts of up to `lanes` points at once. Every lane does exactly the
// operations of burning_ship_count, in the same order and precision, so the
// counts are the same; the lanes just run side by side in vector registers
// without branches inside a step. A lane stops counting once it has escaped
// or reached the full count; its values are not looked at after that.
constexpr int lanes = 16;

typedef double Vd2 __attribute__((vector_size(16)));
typedef long long Vl2 __attribute__((vector_size(16)));
typedef double Vd4 __attribute__((vector_size(32)));
typedef long long Vl4 __attribute__((vector_size(32)));
template <int width>
struct Vectors;
template <>
struct Vectors<2> {
  using D = Vd2;
  using L = Vl2;
};
template <>
struct Vectors<4> {
  using D = Vd4;
  using L = Vl4;
};

template <int width>
[[gnu::always_inline]] inline void count_lanes_in(const double* x, const double* y, int n,
                                                  uint8_t* out) {
  using Vd = typename Vectors<width>::D;
  using Vl = typename Vectors<width>::L;
  constexpr int groups = lanes / width;
  Vd vx[groups], vy[groups], re[groups], im[groups];
  Vl count[groups], alive[groups];
  for (int g = 0; g < groups; ++g) {
    for (int k = 0; k < width; ++k) {
      const int lane = g * width + k;
      vx[g][k] = lane < n ? x[lane] : 0.0;
      vy[g][k] = lane < n ? y[lane] : 0.0;
      alive[g][k] = lane < n ? -1 : 0;
    }
    re[g] = Vd{};
    im[g] = Vd{};
    count[g] = Vl{};
  }
  const Vl magnitude = Vl{} + 0x7FFFFFFFFFFFFFFFll;  // clears the sign: fabs
  for (int step = 0; step < max_count; ++step) {
    Vl any = Vl{};
#pragma GCC unroll 8
    for (int g = 0; g < groups; ++g) {
      alive[g] &= ~(re[g] + im[g] >= 2.0);  // comparisons give -1 for true
      count[g] -= alive[g];
      const Vd next_re = re[g] * re[g] - im[g] * im[g] - vx[g];
      const Vd product = re[g] * im[g];
      im[g] = 2.0 * reinterpret_cast<Vd>(reinterpret_cast<Vl>(product) & magnitude) - vy[g];
      re[g] = next_re;
      alive[g] &= count[g] < max_count;
      any |= alive[g];
    }
    if (step % 4 == 3) {
      bool more = false;
      for (int k = 0; k < width; ++k) more = more || any[k] != 0;
      if (!more) break;
    }
  }
  for (int lane = 0; lane < n; ++lane)
    out[lane] = static_cast<uint8_t>(count[lane / width][lane % width]);
}

// Two doubles per register everywhere; four where the processor has AVX2
// (same operations, no fused multiply-add, so the same counts).
void count_lanes_base(const double* x, const double* y, int n, uint8_t* out) {
  count_lanes_in<2>(x, y, n, out);
}
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
[[gnu::target("avx2")]] void count_lanes_avx2(const double* x, const double* y, int n,
                                              uint8_t* out) {
  count_lanes_in<4>(x, y, n, out);
}
#else
void count_lanes_avx2(const double* x, const double* y, int n, uint8_t* out) {
  count_lanes_base(x, y, n, out);
}
#endif
bool have_avx2() { return cpu_has_avx2(); }
using CountLanesFn = void (*)(const double*, const double*, int, uint8_t*);
const CountLanesFn count_lanes = have_avx2() ? count_lanes_avx2 : count_lanes_base;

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

bool burning_ship_count_batch(const double* x, const double* y, int n, uint8_t* out, bool wide) {
  if (n < 0 || n > lanes || (wide && !have_avx2())) return false;
  (wide ? count_lanes_avx2 : count_lanes_base)(x, y, n, out);
  return true;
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
  uint32_t amount[max_count + 1];
  fill_amounts(amount, fade);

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
  for (int r = 0; r < grid_rows; ++r) {
    double ys[lanes];
    for (double& v : ys) v = row_y[r];
    for (int j = 0; j < grid_columns; j += lanes) {
      const int n = grid_columns - j < lanes ? grid_columns - j : lanes;
      double xs[lanes] = {};
      for (int k = 0; k < n; ++k) xs[k] = column_x[j + k];
      count_lanes(xs, ys, n, &corners[r][j]);
    }
  }

  for (int r = 0; r < grid_rows - 1; ++r)
    for (int j = 0; j < grid_columns - 1; ++j) {
      uint32_t* block = frame + (4 * r) * frame_width + 4 * j;
      const int c = corners[r][j];
      if (c == corners[r][j + 1] && c == corners[r + 1][j] && c == corners[r + 1][j + 1]) {
        // Flat even where finer structure inside would give other counts.
        const uint32_t four[4] = {amount[c], amount[c], amount[c], amount[c]};
        for (int py = 0; py < 4; ++py) add_four(block + py * frame_width, four);
        continue;
      }
      // The block's 16 pixels from its corner, by adding the pixel steps.
      double xs[lanes], ys[lanes];
      double y = row_y[r];
      for (int py = 0; py < 4; ++py, y += dy) {
        double x = column_x[j];
        for (int px = 0; px < 4; ++px, x += dx) {
          xs[4 * py + px] = x;
          ys[4 * py + px] = y;
        }
      }
      uint8_t counts[lanes];
      count_lanes(xs, ys, lanes, counts);
      for (int py = 0; py < 4; ++py) {
        const uint8_t* k = counts + 4 * py;
        const uint32_t four[4] = {amount[k[0]], amount[k[1]], amount[k[2]], amount[k[3]]};
        add_four(block + py * frame_width, four);
      }
    }
}
