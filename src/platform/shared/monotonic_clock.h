// The tick count: milliseconds of the monotonic clock, wrapping at 32 bits.
#pragma once

#include "host/frame_loop.h"

class MonotonicClock final : public TickClock {
 public:
  uint32_t tick_ms() override;
};

// The process's clock, shared by the frame loop and the presenter.
MonotonicClock& monotonic_clock();
