// The page's clock, threads, stop requests and standard error: what the show's other
// platforms take from the operating system.
#include <emscripten.h>

#include "host/background_work.h"
#include "platform/shared/monotonic_clock.h"
#include "platform/shared/stderr_capture.h"
#include "platform/shared/stop_request.h"
#include "platform/shared/thread_setup.h"
#include "synth/instrument_render.h"

uint32_t MonotonicClock::tick_ms() { return static_cast<uint32_t>(static_cast<uint64_t>(emscripten_get_now())); }

MonotonicClock& monotonic_clock() {
  static MonotonicClock clock;
  return clock;
}

// A page built without threads (they would need cross-origin isolation,
// which a plain static server does not give): the instruments render on
// this thread, and background work runs where it is asked for.
void platform_threads_install() {
  instrument_render_threads = 1;
  background_threads = false;
}

// A page has no signals: it ends with a key or with the song.
void install_signal_handlers() {}
void restore_signal_handlers() {}
bool stop_signal_received() { return false; }
int stop_signal() { return 0; }

// A page's standard error goes to the browser's console and the page's
// status line, never into the picture: nothing to hold back.
bool stderr_capture_begin() { return false; }
void stderr_capture_restore() {}
void stderr_capture_print() {}
