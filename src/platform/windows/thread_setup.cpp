#include "platform/shared/thread_setup.h"

#include <windows.h>

#include "host/background_work.h"
#include "synth/instrument_render.h"

namespace {

// Lowest, not idle: a thread the frame loop may have to wait for (the show
// ending at once, or the tables not yet done) must still get a share of a
// busy core.
void lower_this_thread() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST); }

}  // namespace

void platform_threads_install() {
  background_thread_setup = lower_this_thread;
  DWORD_PTR process_mask = 0, system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) {
    unsigned cores = 0;
    for (DWORD_PTR m = process_mask; m != 0; m &= m - 1) ++cores;
    if (cores > 0) instrument_render_threads = cores;
  }
}
