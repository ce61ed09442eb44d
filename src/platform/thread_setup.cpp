#include "platform/thread_setup.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "host/background_work.h"
#include "synth/instrument_render.h"

namespace {

// SCHED_IDLE where the kernel grants it; otherwise the lowest nice value of
// this thread alone (a thread id given to setpriority names one thread). A
// thread left at its priority still does its work.
void lower_this_thread() {
  sched_param param{};
  if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0) return;
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
}

}  // namespace

void platform_threads_install() {
  background_thread_setup = lower_this_thread;
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int cores = CPU_COUNT(&allowed);
    if (cores > 0) instrument_render_threads = static_cast<unsigned>(cores);
  }
}
