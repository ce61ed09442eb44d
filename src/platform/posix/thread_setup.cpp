#include "platform/shared/thread_setup.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "host/background_work.h"
#include "synth/instrument_render.h"

namespace {

// The lowest nice value, for this thread alone (a thread id given to
// setpriority names one thread). Not SCHED_IDLE: a thread the frame loop may
// have to wait for (the show ending at once, or the tables not yet done)
// must still get a share of a busy core, and an unprivileged process could
// not undo that class. A thread left at its priority still does its work.
void lower_this_thread() { setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19); }

}  // namespace

void platform_threads_install() {
  background_thread_setup = lower_this_thread;
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int cores = CPU_COUNT(&allowed);
    if (cores > 0) instrument_render_threads = static_cast<unsigned>(cores);
  }
}
