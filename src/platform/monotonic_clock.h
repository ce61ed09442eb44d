// The tick count: milliseconds of the monotonic clock, wrapping at 32 bits.
#pragma once

#include "host/frame_loop.h"

class MonotonicClock final : public TickClock {
 public:
  uint32_t tick_ms() override;
};

// The process's clock, shared by the host and the stand-in timeline.
MonotonicClock& monotonic_clock();
