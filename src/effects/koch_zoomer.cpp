#include "effects/koch_zoomer.h"

#include <cmath>
#include <cstdlib>
#include "picture/canvas.h"

void KochCurve::insert_before(Node* pos, const Segment& s) {
  Node* node = new Node{s, pos ? pos->prev : tail_, pos};
  if (node->prev) {
    node->prev->next = node;
  } else {
    head_ = node;
  }
  if (pos) {
    pos->prev = node;
  } else {
    tail_ = node;
  }
  ++count_;
}

KochCurve::Node* KochCurve::erase(Node* pos) {
  Node* following = pos->next;
  if (pos->prev) {
    pos->prev->next = following;
  } else {
    head_ = following;
  }
  if (following) {
    following->prev = pos->prev;
  } else {
    tail_ = pos->prev;
  }
  delete pos;
  --count_;
  return following;
}

void KochCurve::clear() {
  while (head_) erase(head_);
}

void draw_line_solid(int x1, int y1, int x2, int y2, int xmin, int ymin, int xmax, int ymax,
                     uint32_t value, int stride, uint32_t* pixels) {
  // 64-bit differences: any pair of ints has a representable distance.
  const int64_t dx = std::llabs(static_cast<int64_t>(x2) - x1);
  const int64_t dy = std::llabs(static_cast<int64_t>(y2) - y1);
  const int64_t sx = x2 >= x1 ? 1 : -1;
  const int64_t sy = y2 >= y1 ? 1 : -1;
  const bool x_major = dx >= dy;
  const int64_t major = x_major ? dx : dy;
  const int64_t minor = x_major ? dy : dx;
  int64_t decision = 2 * minor - major;
  int64_t x = x1;
  int64_t y = y1;
  for (int64_t i = 0; i <= major; ++i) {
    if (x >= xmin && x < xmax && y >= ymin && y < ymax) pixels[y * stride + x] = value;
    if (decision >= 0) {
      x += sx;
      y += sy;
      decision += 2 * (minor - major);
    } else {
      if (x_major) {
        x += sx;
      } else {
        y += sy;
      }
      decision += 2 * minor;
    }
  }
}

namespace {

constexpr float initial_zoom = 100.0f;

struct KochState {
  KochCurve curve;
  float zoom = initial_zoom;
  uint32_t start_ms = 0;  // 0: not latched yet
  int64_t consumed_ms = 0;  // wider than the clock, so its last step cannot overflow
};

KochState state;

// Pixel coordinates are formed in double from the stored floats and
// truncated toward zero. Values that far out can only be culled or split,
// so clamping them first changes no decision and keeps the conversion defined.
constexpr double coord_limit = 1 << 29;  // squared distances stay within int64

int to_pixel(double v) {
  if (v > coord_limit) return static_cast<int>(coord_limit);
  if (v < -coord_limit) return static_cast<int>(-coord_limit);
  return static_cast<int>(v);
}

// Lines reaching further than this past the screen are first cut to a box
// this far out, so a frame after a long pause does not walk millions of
// off-screen points. The show's frames never come near it.
constexpr double draw_guard = 4096.0;

bool clip_to_guard(double& ax, double& ay, double& bx, double& by) {
  const double lo_x = -draw_guard, hi_x = frame_width + draw_guard;
  const double lo_y = -draw_guard, hi_y = frame_height + draw_guard;
  if (ax >= lo_x && ax <= hi_x && bx >= lo_x && bx <= hi_x && ay >= lo_y && ay <= hi_y &&
      by >= lo_y && by <= hi_y) {
    return true;
  }
  // Liang-Barsky against the guard box.
  const double dx = bx - ax, dy = by - ay;
  double t0 = 0.0, t1 = 1.0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {ax - lo_x, hi_x - ax, ay - lo_y, hi_y - ay};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0.0) {
      if (r > t1) return false;
      if (r > t0) t0 = r;
    } else {
      if (r < t0) return false;
      if (r < t1) t1 = r;
    }
  }
  const double nax = ax + t0 * dx, nay = ay + t0 * dy;
  bx = ax + t1 * dx;
  by = ay + t1 * dy;
  ax = nax;
  ay = nay;
  return true;
}

}  // namespace

int koch_split_threshold(int32_t elapsed) {
  if (elapsed < 2000) return 1024;
  if (elapsed >= 3000) return 16;
  return 1008 * (3000 - elapsed) / 1000 + 16;
}

namespace {

bool in_x(int v) { return v >= 0 && v < frame_width; }
bool in_y(int v) { return v >= 0 && v < frame_height; }

}  // namespace

void koch_init() {
  state.curve.clear();
  state.curve.push_back(Segment{0.04f, 0.08f, -0.16f, -0.32f});
  state.curve.push_back(Segment{-0.12f, 0.16f, 0.32f, -0.16f});
}

void koch_reset() {
  state.curve.clear();
  state.zoom = initial_zoom;
  state.start_ms = 0;
  state.consumed_ms = 0;
}

KochCurve& koch_curve() { return state.curve; }
float koch_zoom() { return state.zoom; }

void koch_effect(uint32_t* frame, uint32_t now, int order, int row) {
  const float brightness = order == 20 ? 1.0f - static_cast<float>(row) * 0.03125f : 1.0f;
  if (state.start_ms == 0) {
    state.start_ms = now;
    state.consumed_ms = 0;
  }
  const auto elapsed = static_cast<int32_t>(now - state.start_ms);

  // 1.001 per 2 ms (the first factor covers 1 ms). At about 168 s the zoom
  // would pass the largest float; from there on it holds its last finite
  // value and the picture stands still.
  while (state.consumed_ms < elapsed) {
    const float grown = state.zoom * 1.001f;
    if (std::isfinite(grown)) state.zoom = grown;
    state.consumed_ms += 1 + state.consumed_ms % 2;
  }

  const int64_t threshold = koch_split_threshold(elapsed);
  const auto channel = [brightness](float full) {
    return static_cast<uint32_t>(static_cast<int>(full * brightness));
  };
  const uint32_t colour = channel(255.0f) | channel(207.0f) << 8 | channel(175.0f) << 16;
  const double zoom = state.zoom;

  KochCurve::Node* node = state.curve.first();
  while (node) {
    const Segment s = node->segment;
    const double ax = s.x * zoom + 160.0;
    const double ay = s.y * zoom + 100.0;
    const double bx = (static_cast<double>(s.x) + s.dx) * zoom + 160.0;
    const double by = (static_cast<double>(s.y) + s.dy) * zoom + 100.0;
    const int x1 = to_pixel(ax), y1 = to_pixel(ay);
    const int x2 = to_pixel(bx), y2 = to_pixel(by);

    // Off one side, or no coordinate in range (this also drops a segment
    // whose ends lie beyond opposite corners although it crosses the screen).
    const bool culled = (x1 < 0 && x2 < 0) || (x1 >= frame_width && x2 >= frame_width) ||
                        (y1 < 0 && y2 < 0) || (y1 >= frame_height && y2 >= frame_height) ||
                        !(in_x(x1) || in_y(y1) || in_x(x2) || in_y(y2));
    if (culled) {
      node = state.curve.erase(node);
      continue;
    }

    double cax = ax, cay = ay, cbx = bx, cby = by;
    if (clip_to_guard(cax, cay, cbx, cby)) {
      // Lines within the guard box are drawn between the ends as truncated above.
      const bool clipped = cax != ax || cay != ay || cbx != bx || cby != by;
      draw_line_solid(clipped ? to_pixel(cax) : x1, clipped ? to_pixel(cay) : y1,
                      clipped ? to_pixel(cbx) : x2, clipped ? to_pixel(cby) : y2, 0, 0,
                      frame_width - 1, frame_height - 1, colour, frame_width, frame);
    }

    const int64_t ldx = static_cast<int64_t>(x2) - x1;
    const int64_t ldy = static_cast<int64_t>(y2) - y1;
    if (ldx * ldx + ldy * ldy > threshold) {
      // Four pieces in place of one, behind the walk: the middle two make a
      // right-angled peak on the side of (qy, -qx).
      const float qx = s.dx / 4.0f;
      const float qy = s.dy / 4.0f;
      state.curve.insert_before(node, Segment{s.x, s.y, qx, qy});
      state.curve.insert_before(node, Segment{s.x + qx, s.y + qy, qx + qy, qy - qx});
      state.curve.insert_before(
          node, Segment{s.x + 2.0f * qx + qy, s.y + 2.0f * qy - qx, qx - qy, qx + qy});
      state.curve.insert_before(node, Segment{s.x + 3.0f * qx, s.y + 3.0f * qy, qx, qy});
      node = state.curve.erase(node);
      continue;
    }
    node = node->next;
  }
}
