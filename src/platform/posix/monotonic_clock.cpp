/*
 * Serves one shared clock object whose ticks come straight from CLOCK_MONOTONIC, keeping no state
 * between calls.
 */
#include "platform/shared/monotonic_clock.h"

#include <time.h>

uint32_t MonotonicClock::tick_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  // Keeps the low 32 bits, so ticks restart from 0 about every 49.7 days.
  return static_cast<uint32_t>(ms);
}

MonotonicClock& monotonic_clock() {
  static MonotonicClock clock;
  return clock;
}
