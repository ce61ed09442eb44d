/*
 * Turns signals into two polled flags: installing saves the earlier dispositions for restoring, a
 * stop request stays set for the rest of the process, and a resize is cleared once taken.
 */
#include "platform/signals.h"

#include <csignal>

namespace {

volatile sig_atomic_t stop_flag = 0;
volatile sig_atomic_t resize_flag = 0;

void on_stop(int) { stop_flag = 1; }
void on_resize(int) { resize_flag = 1; }

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous_stop[3];
struct sigaction previous_resize;
struct sigaction previous_pipe;
bool installed = false;

}  // namespace

void install_signal_handlers() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocked write or poll returns EINTR and the loop looks
  // at the flags sooner; every caller retries on EINTR.
  action.sa_flags = 0;
  action.sa_handler = on_stop;
  for (int i = 0; i < 3; ++i) sigaction(stop_signals[i], &action, &previous_stop[i]);
  action.sa_handler = on_resize;
  sigaction(SIGWINCH, &action, &previous_resize);
  action.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &action, &previous_pipe);
  installed = true;
}

void restore_signal_handlers() {
  // The terminal host restores after the show and again at exit; the second call must leave the
  // dispositions alone.
  if (!installed) return;
  for (int i = 0; i < 3; ++i) sigaction(stop_signals[i], &previous_stop[i], nullptr);
  sigaction(SIGWINCH, &previous_resize, nullptr);
  sigaction(SIGPIPE, &previous_pipe, nullptr);
  installed = false;
}

bool stop_signal_received() { return stop_flag != 0; }

bool take_resize_signal() {
  if (!resize_flag) return false;
  // Cleared before the caller measures the terminal, so a resize arriving during the layout sets
  // it again.
  resize_flag = 0;
  return true;
}
