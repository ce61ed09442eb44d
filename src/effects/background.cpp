#include "effects/background.h"

#include <cstring>

#include "picture/canvas.h"

namespace {

constexpr int ca_width = frame_width;
constexpr int ring_rows = frame_height;

// Indexed by 4 x left + 2 x centre + right: a cell lives when exactly one of
// its two neighbours lived (the centre does not matter).
constexpr uint8_t ca_rule[8] = {0, 1, 0, 1, 1, 0, 1, 0};

// The two generations live in static storage, so creating the automaton
// cannot fail.
uint8_t generation_a[ca_width];
uint8_t generation_b[ca_width];
uint8_t* current_generation = generation_a;
uint8_t* next_generation = generation_b;
bool ca_initialised = false;

struct BackgroundRing {
  uint32_t rows[ring_rows][ca_width];
  int newest;
};
BackgroundRing ring;

// True when `time` has passed `due` on a clock that wraps at 32 bits. Equal
// to due < time while both are less than 2^31 ms apart, and unlike it keeps
// stepping when the tick count wraps.
bool time_passed(uint32_t due, uint32_t time) { return static_cast<int32_t>(time - due) > 0; }

}  // namespace

void ca_init() {
  current_generation = generation_a;
  next_generation = generation_b;
  std::memset(generation_a, 0, sizeof generation_a);
  std::memset(generation_b, 0, sizeof generation_b);
  current_generation[ca_width / 2] = 1;
  ca_initialised = true;
}

void ca_step() {
  uint8_t* cur = current_generation;
  uint8_t* next = next_generation;
  // Cells 0 and 319 are never written: both buffers start dead there, so
  // they stay dead borders that fold the pattern back.
  for (int i = 1; i < ca_width - 1; ++i) next[i] = ca_rule[4 * cur[i - 1] + 2 * cur[i] + cur[i + 1]];
  current_generation = next_generation;
  next_generation = cur;
}

void ca_emit_row(uint32_t* row, uint32_t on_colour, uint32_t off_colour) {
  if (!ca_initialised) ca_init();
  for (int i = 0; i < ca_width; ++i) row[i] = current_generation[i] ? on_colour : off_colour;
  ca_step();
}

void background_advance(uint32_t& next_step_ms, uint32_t now_ms, uint32_t colour) {
  while (time_passed(next_step_ms, now_ms)) {
    ring.newest = (ring.newest + 1) % ring_rows;
    ca_emit_row(ring.rows[ring.newest], colour, 0);
    next_step_ms += 20;
  }
}

void background_copy(FrameBuffer& frame) {
  for (int y = 0; y < ring_rows; ++y) {
    std::memcpy(&frame.pixels[y * frame_width], ring.rows[(ring.newest + 1 + y) % ring_rows],
                sizeof ring.rows[0]);
  }
}

void background_reset() {
  std::memset(&ring, 0, sizeof ring);
  ca_initialised = false;
  ca_init();
  ca_initialised = false;
}
