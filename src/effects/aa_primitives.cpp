#include "effects/aa_primitives.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

// Pixels are handled as integers (byte k = bits 8k..8k+7), so the channel
// order is the one of the canvas whatever the machine's byte order.
//
// Robustness: coordinates come from effects that spin, fold and scroll
// things far off screen. Every position is compared with the clip window
// while still a float or double, and only converted to an int once it is
// known to lie inside, so no coordinate (however large) can produce an
// address outside [xmin, xmax] x [ymin, ymax]. Non-finite inputs draw
// nothing. Stretches of samples that lie wholly outside the window are
// stepped over: up to skip_exact of them one by one (so the float
// accumulation is exactly the one of an unclipped walk), longer stretches
// in one jump, which keeps a line of length 1e30 as cheap as the window.

namespace {

constexpr double skip_exact = 4096.0;

// Beyond this magnitude a float can no longer count pixel steps (d += 1),
// so an ellipse that large or that far away is not drawn at all.
constexpr float ellipse_limit = 4194304.0f;  // 2^22

inline int channel(uint32_t v, int k) { return static_cast<int>((v >> (8 * k)) & 0xFF); }

inline uint32_t with_channel(uint32_t v, int k, int c) {
  const uint32_t mask = 0xFFu << (8 * k);
  return (v & ~mask) | (static_cast<uint32_t>(c) << (8 * k));
}

// Truncates a float known to be a pixel value into 0..255.
inline int to_channel(float v) {
  v = v < 255.0f ? v : 255.0f;  // also sends NaN to 255
  v = v > 0.0f ? v : 0.0f;
  return static_cast<int>(v);
}

inline uint32_t* pixel(uint32_t* target, int stride, int x, int y) {
  return target + static_cast<std::ptrdiff_t>(y) * stride + x;
}

// One line walked along its major axis. The names follow an x-major line
// (a = x, b = y); a y-major line swaps the roles via `x_major`.
void walk_line(uint32_t* target, int stride, bool x_major, int amin, int amax, int bmin, int bmax,
               float a1, float b1, float a2, float b2, uint32_t colour, PlotPairFn plot) {
  if (a2 < a1) {
    std::swap(a1, a2);
    std::swap(b1, b2);
  }
  const float gradient = (b2 - b1) / (a2 - a1);
  if (!std::isfinite(gradient)) return;  // end points too far apart for a float difference

  // The pair's second pixel: below (x-major) or to the right (y-major).
  const std::ptrdiff_t next = x_major ? stride : 1;
  auto at = [&](int a, int b) {
    return x_major ? pixel(target, stride, a, b) : pixel(target, stride, b, a);
  };
  const double amin_d = amin, amax_d = amax;
  const float bmin_f = static_cast<float>(bmin), bmax_f = static_cast<float>(bmax);
  auto minor_in = [&](float fb) { return fb >= bmin_f && fb < bmax_f; };

  // First end point, with coverage 1 - (a1 - floor(a1)).
  const float ia = std::floor(a1);
  {
    const float fb = std::floor(b1);
    if (ia >= amin_d && ia <= amax_d && minor_in(fb)) {
      uint32_t* p = at(static_cast<int>(ia), static_cast<int>(fb));
      plot_pair_partial(plot, p, p + next, colour, b1 - fb, a1 - ia);
    }
  }

  // Interior columns ia + 1 .. ceil(a2) - 1; the walk always stops at
  // ceil(a2), because a2 > a1 for the major axis.
  const float a_stop = std::ceil(a2);
  double a = static_cast<double>(ia) + 1.0;
  float b = (static_cast<float>(a) - a1) * gradient + b1;
  const double last = std::min(static_cast<double>(a_stop) - 1.0, amax_d);
  if (a < amin_d) {
    const double skip = std::min(amin_d, static_cast<double>(a_stop)) - a;
    if (skip > skip_exact) {
      a = amin_d;
      b = (static_cast<float>(a) - a1) * gradient + b1;
    } else {
      for (; a < amin_d && a < a_stop; a += 1.0) b += gradient;
    }
  }
  for (; a <= last; a += 1.0) {
    const float fb = std::floor(b);
    if (minor_in(fb)) {
      uint32_t* p = at(static_cast<int>(a), static_cast<int>(fb));
      plot(p, p + next, colour, b - fb);
    }
    b += gradient;
  }

  // Last end point, with its own exact minor coordinate and coverage
  // 1 - (ceil(a2) - a2).
  {
    const float fb = std::floor(b2);
    if (a_stop >= amin_d && a_stop <= amax_d && minor_in(fb)) {
      uint32_t* p = at(static_cast<int>(a_stop), static_cast<int>(fb));
      plot_pair_partial(plot, p, p + next, colour, b2 - fb, a_stop - a2);
    }
  }
}

// Where a pass of the ellipse ended: its last visited position and the
// distance from the centre it had there.
struct PassEnd {
  bool visited = false;
  double pos = 0.0;
  float d = 0.0f;
};

// One pass of the ellipse outline: positions pos0, pos0 + s, ... while the
// float distance d (starting at d0, d += 1 per step) stays below `limit`.
// sample(pos, d) draws one position; it is called only for positions in
// [lo, hi], the others are stepped over.
template <class Sample>
PassEnd ellipse_pass(double pos0, float d0, float limit, int s, double lo, double hi,
                     Sample sample) {
  PassEnd end;
  double pos = pos0;
  float d = d0;
  while (d < limit) {
    const bool before = s > 0 ? pos < lo : pos > hi;
    const bool after = s > 0 ? pos > hi : pos < lo;
    if (before || after) {
      const double to_window = before ? (s > 0 ? lo - pos : pos - hi) : INFINITY;
      const double jump = std::min(to_window, static_cast<double>(limit) - d) - 2.0;
      if (jump > skip_exact) {
        d = static_cast<float>(d + jump);
        pos += s * jump;
      }
    } else {
      sample(pos, d);
    }
    end.visited = true;
    end.pos = pos;
    end.d = d;
    d += 1.0f;
    pos += s;
  }
  return end;
}

}  // namespace

void plot_add_pair(uint32_t* p, uint32_t* q, uint32_t colour, float f) {
  uint32_t pv = *p, qv = *q;
  const float g = 1.0f - f;
  for (int k = 0; k < 3; ++k) {
    const float c = static_cast<float>(channel(colour, k));
    pv = with_channel(pv, k, to_channel(c * g + static_cast<float>(channel(pv, k))));
    qv = with_channel(qv, k, to_channel(c * f + static_cast<float>(channel(qv, k))));
  }
  *p = pv;
  *q = qv;
}

void plot_pair_partial(PlotPairFn plot, uint32_t* p, uint32_t* q, uint32_t colour, float f,
                       float cancel) {
  const uint32_t before_p = *p, before_q = *q;
  plot(p, q, colour, f);
  uint32_t pv = *p, qv = *q;
  for (int k = 0; k < 3; ++k) {
    const float np = static_cast<float>(channel(pv, k));
    const float nq = static_cast<float>(channel(qv, k));
    pv = with_channel(pv, k,
                      to_channel(np + (static_cast<float>(channel(before_p, k)) - np) * cancel));
    qv = with_channel(qv, k,
                      to_channel(nq + (static_cast<float>(channel(before_q, k)) - nq) * cancel));
  }
  *p = pv;
  *q = qv;
}

void draw_aa_line(uint32_t* target, int stride, int xmin, int ymin, int xmax, int ymax, float x1,
                  float y1, float x2, float y2, uint32_t colour, PlotPairFn plot) {
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return;
  const float fxmin = static_cast<float>(xmin), fxmax = static_cast<float>(xmax);
  const float fymin = static_cast<float>(ymin), fymax = static_cast<float>(ymax);
  if ((y1 < fymin && y2 < fymin) || (y1 > fymax && y2 > fymax) || (x1 < fxmin && x2 < fxmin) ||
      (x1 > fxmax && x2 > fxmax))
    return;
  const float dx = std::fabs(x2 - x1), dy = std::fabs(y2 - y1);
  if (dy < 0.00001f && dx < 0.00001f) return;
  if (dy < dx)
    walk_line(target, stride, true, xmin, xmax, ymin, ymax, x1, y1, x2, y2, colour, plot);
  else  // ties included: a 45-degree line is drawn row by row
    walk_line(target, stride, false, ymin, ymax, xmin, xmax, y1, x1, y2, x2, colour, plot);
}

void draw_aa_ellipse(uint32_t* target, int stride, int xmin, int ymin, int xmax, int ymax, float cx,
                     float cy, float rx, float ry, uint32_t colour, PlotPairFn plot) {
  if (!(rx >= 0.00001f) || !(ry >= 0.00001f)) return;  // NaN radii too
  if (!(std::fabs(cx) <= ellipse_limit) || !(std::fabs(cy) <= ellipse_limit) ||
      !(rx <= ellipse_limit) || !(ry <= ellipse_limit))
    return;

  const float rx2 = rx * rx, ry2 = ry * ry;
  const float kyx = ry / rx, kxy = rx / ry;
  const float xl = rx2 / std::sqrt(rx2 + ry2);
  float yl = -1.0f;
  const float fymin = static_cast<float>(ymin), fymax = static_cast<float>(ymax);
  const float fxmin = static_cast<float>(xmin), fxmax = static_cast<float>(xmax);

  // Column passes: y sampled per column where the curve is flatter than
  // 45 degrees. Their anchor column must lie in [xmin, xmax).
  auto column_top = [&](float d) { return cy - std::sqrt(rx2 - d * d) * kyx; };
  auto plot_column = [&](double xd, float d) {
    const int x = static_cast<int>(xd);
    const float yt = column_top(d);
    const float yb = 2.0f * cy - yt;
    for (float yv : {yt, yb}) {
      const float fy = std::floor(yv);
      if (fy >= fymin && fy < fymax) {
        uint32_t* p = pixel(target, stride, x, static_cast<int>(fy));
        plot(p, p + stride, colour, yv - fy);
      }
    }
  };

  struct Seam {
    float x, y;
    uint32_t saved = 0;
    bool inside = false;
  };
  Seam seams[8];
  int seam_count = 0;

  const float start_col = std::ceil(cx);
  for (int s : {1, -1}) {
    const double x0 = s > 0 ? start_col : start_col - 1.0;
    const float d0 = s > 0 ? static_cast<float>(x0) - cx : cx - static_cast<float>(x0);
    const PassEnd end = ellipse_pass(x0, d0, xl, s, xmin, static_cast<double>(xmax) - 1.0,
                                     plot_column);
    if (!end.visited) continue;
    const float yt = column_top(end.d);
    const float yb = 2.0f * cy - yt;
    const float ft = std::floor(yt), fb = std::floor(yb);
    const float x = static_cast<float>(end.pos);
    for (float y : {ft, ft + 1.0f, fb, fb + 1.0f}) {
      seams[seam_count].x = x;
      seams[seam_count].y = y;
      ++seam_count;
    }
    yl = std::max(yl, yb - cy);
  }

  for (int i = 0; i < seam_count; ++i) {
    Seam& seam = seams[i];
    seam.inside = seam.x >= fxmin && seam.x <= fxmax && seam.y >= fymin && seam.y <= fymax;
    if (seam.inside)
      seam.saved = *pixel(target, stride, static_cast<int>(seam.x), static_cast<int>(seam.y));
  }

  // Row passes: x sampled per row where the curve is steeper. Their anchor
  // row must lie in [ymin, ymax).
  auto plot_row = [&](double yd, float d) {
    const int y = static_cast<int>(yd);
    const float xr = cx + std::sqrt(ry2 - d * d) * kxy;
    const float xw = 2.0f * cx - xr;
    for (float xv : {xr, xw}) {
      const float fx = std::floor(xv);
      if (fx >= fxmin && fx < fxmax) {
        uint32_t* p = pixel(target, stride, static_cast<int>(fx), y);
        plot(p, p + 1, colour, xv - fx);
      }
    }
  };
  const float start_row = std::ceil(cy);
  for (int s : {1, -1}) {
    const double y0 = s > 0 ? start_row : start_row - 1.0;
    const float d0 = s > 0 ? static_cast<float>(y0) - cy : cy - static_cast<float>(y0);
    ellipse_pass(y0, d0, yl, s, ymin, static_cast<double>(ymax) - 1.0, plot_row);
  }

  // Only the column passes' light stays at the seams.
  for (int i = 0; i < seam_count; ++i) {
    const Seam& seam = seams[i];
    if (seam.inside)
      *pixel(target, stride, static_cast<int>(seam.x), static_cast<int>(seam.y)) = seam.saved;
  }
}
