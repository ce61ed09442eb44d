#include "platform/shared/monotonic_clock.h"

#include <windows.h>

// The performance counter rather than GetTickCount, whose steps of 10 to 16
// ms would shake the frames' pace.
uint32_t MonotonicClock::tick_ms() {
  static const LONGLONG frequency = [] {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    return f.QuadPart > 0 ? f.QuadPart : 1;
  }();
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  const uint64_t ticks = static_cast<uint64_t>(now.QuadPart);
  const uint64_t f = static_cast<uint64_t>(frequency);
  return static_cast<uint32_t>(ticks / f * 1000u + ticks % f * 1000u / f);
}

MonotonicClock& monotonic_clock() {
  static MonotonicClock clock;
  return clock;
}
