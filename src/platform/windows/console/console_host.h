// The show in the Windows console: what platform_show_main runs.
#pragma once

#include <cstdint>

#include "host/demo_timeline.h"
#include "platform/shared/show_host.h"

// What `cmd` reports for a program that Ctrl-C or Ctrl-Break ended
// (STATUS_CONTROL_C_EXIT).
inline constexpr int interrupted_exit_status = static_cast<int>(0xC000013Au);

// The wait after a frame that keeps `frames_per_second` (0: none), from
// when the last frame was due and the time now, in microseconds.
class FramePace {
 public:
  explicit FramePace(int frames_per_second)
      : period_us_(frames_per_second > 0 ? 1000000 / frames_per_second : 0) {}
  int64_t wait_after_frame(int64_t now_us);

 private:
  int64_t period_us_;
  int64_t next_us_ = 0;
  bool started_ = false;
};

// The exit status: 0 after a key or the end mark, interrupted_exit_status
// after Ctrl-C, Ctrl-Break or the console closing, 1 without a console.
int console_host_main(DemoTimeline& timeline, const TerminalSettings& settings, void (*before_show)());
