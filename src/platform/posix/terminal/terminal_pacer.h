// The pace of the frames: one frame per display period at most. A terminal
// shows at the display's rate whatever is written, so frames beyond it cost
// the show and the terminal a core and show nothing.
#pragma once

#include <cstdint>

class FramePacer {
 public:
  // 0: no pace, every frame follows the last at once.
  explicit FramePacer(int frames_per_second);

  // Called when a frame is done at `now_us`: how long to wait before the
  // next one starts. Frames start on a grid of periods so their rate holds
  // even though their cost varies; a frame that overran its period moves the
  // grid instead of being followed by a burst to catch up.
  int64_t wait_after_frame(int64_t now_us);

  int64_t period_us() const { return period_us_; }

 private:
  int64_t period_us_;
  int64_t next_start_us_ = 0;
  bool started_ = false;
};

// Microseconds of the monotonic clock.
int64_t monotonic_us();

// Sleeps up to `wait_us`, waking early when `fd` (if >= 0) has input, when
// `out_fd` (if >= 0) can take more output, or when a signal the loop must
// see arrives.
void sleep_on_input(int fd, int64_t wait_us, int out_fd = -1);
