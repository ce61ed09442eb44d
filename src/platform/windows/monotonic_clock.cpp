#include "platform/shared/monotonic_clock.h"

#include <windows.h>

#include "platform/windows/performance_counter.h"

int64_t performance_counter_us() {
  static const LONGLONG frequency = [] {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    return f.QuadPart > 0 ? f.QuadPart : 1;
  }();
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return now.QuadPart / frequency * 1000000 + now.QuadPart % frequency * 1000000 / frequency;
}

// The performance counter rather than GetTickCount, whose steps of 10 to 16
// ms would shake the frames' pace.
uint32_t MonotonicClock::tick_ms() { return static_cast<uint32_t>(performance_counter_us() / 1000); }

MonotonicClock& monotonic_clock() {
  static MonotonicClock clock;
  return clock;
}
