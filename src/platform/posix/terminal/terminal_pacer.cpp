/*
 * Spaces frames by a running start time, and sleeps in a way that input, room for output or a
 * pending signal can cut short.
 */
#include "platform/posix/terminal/terminal_pacer.h"

#include <cerrno>
#include <ctime>

#include <poll.h>

#include "platform/posix/terminal/signals.h"

FramePacer::FramePacer(int frames_per_second)
    : period_us_(frames_per_second > 0 ? 1000000 / frames_per_second : 0) {}

int64_t FramePacer::wait_after_frame(int64_t now_us) {
  if (period_us_ == 0) return 0;
  if (!started_) next_start_us_ = now_us, started_ = true;
  next_start_us_ += period_us_;
  // At 50 frames per second, calls at 1000, 24000 and 70000 return 20000, 17000 and 0; the last
  // moves the grid to 70000.
  if (next_start_us_ < now_us) next_start_us_ = now_us;
  return next_start_us_ - now_us;
}

int64_t monotonic_us() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

void sleep_on_input(int fd, int64_t wait_us, int out_fd) {
  const int64_t until = monotonic_us() + wait_us;
  for (;;) {
    const int64_t left = until - monotonic_us();
    if (left <= 0 || signal_pending()) return;
    pollfd watched[2];
    nfds_t count = 0;
    if (fd >= 0) watched[count++] = pollfd{fd, POLLIN, 0};
    if (out_fd >= 0) watched[count++] = pollfd{out_fd, POLLOUT, 0};
    const timespec timeout{static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000 * 1000)};
    const int ready = ppoll(watched, count, &timeout, nullptr);
    if (ready > 0) return;
    // EINTR goes round again: a resize does not count as pending, so the rest of the time is still
    // slept.
    if (ready < 0 && errno != EINTR) return;
  }
}
