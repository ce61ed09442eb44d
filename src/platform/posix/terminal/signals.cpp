/*
 * Turns signals into flags that ordinary code polls, since a handler can interrupt at almost any
 * point and may do little more than store to a volatile sig_atomic_t. Installing saves in the
 * table the disposition each entry replaces, and restoring writes those back. The take functions
 * clear the flag they report, while the stop flag is never cleared, so a stop holds for the rest
 * of the process.
 */
#include "platform/posix/terminal/signals.h"

#include <csignal>

#include <signal.h>

namespace {

volatile sig_atomic_t stop_flag = 0;
volatile sig_atomic_t resize_flag = 0;
volatile sig_atomic_t suspend_flag = 0;
volatile sig_atomic_t continue_flag = 0;

void on_stop(int signal) {
  // The first signal wins: SIGINT (2) followed by SIGTERM still yields 2, hence exit status 130.
  if (!stop_flag) stop_flag = signal;
}
void on_resize(int) { resize_flag = 1; }
void on_suspend(int signal) { suspend_flag = signal; }
void on_continue(int) { continue_flag = 1; }

struct Handled {
  int signal;
  void (*handler)(int);
  struct sigaction previous;
};

Handled handled[] = {
    {SIGINT, on_stop, {}},         {SIGTERM, on_stop, {}},        {SIGHUP, on_stop, {}},
    {SIGQUIT, on_stop, {}},        {SIGTSTP, on_suspend, {}},     {SIGTTIN, on_suspend, {}},
    {SIGTTOU, on_suspend, {}},     {SIGCONT, on_continue, {}},    {SIGWINCH, on_resize, {}},
    {SIGPIPE, nullptr, {}},
};
bool installed = false;

void install(Handled& h, struct sigaction* previous) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocked write or poll returns EINTR and the loop looks
  // at the flags sooner; every caller retries on EINTR.
  action.sa_flags = 0;
  action.sa_handler = h.handler ? h.handler : SIG_IGN;
  sigaction(h.signal, &action, previous);
}

}  // namespace

void install_signal_handlers() {
  for (Handled& h : handled) install(h, &h.previous);
  installed = true;
}

void restore_signal_handlers() {
  if (!installed) return;
  for (Handled& h : handled) sigaction(h.signal, &h.previous, nullptr);
  installed = false;
}

bool stop_signal_received() { return stop_flag != 0; }
int stop_signal() { return stop_flag; }

bool take_resize_signal() {
  if (!resize_flag) return false;
  // Cleared before the caller measures the terminal, so a resize during the layout sets it again.
  resize_flag = 0;
  return true;
}

int take_suspend_signal() {
  const int signal = suspend_flag;
  suspend_flag = 0;
  return signal;
}

bool take_continue_signal() {
  if (!continue_flag) return false;
  continue_flag = 0;
  return true;
}

bool signal_pending() { return stop_flag || suspend_flag || continue_flag; }

void stop_process_with(int signal) {
  struct sigaction default_action {}, ours{};
  sigemptyset(&default_action.sa_mask);
  default_action.sa_handler = SIG_DFL;
  // With on_suspend still in place, raise would only set the flag again and the process would run
  // on.
  sigaction(signal, &default_action, &ours);
  sigset_t only{}, before{};
  sigemptyset(&only);
  sigaddset(&only, signal);
  // A blocked signal would stay pending, and raise would return without stopping anything.
  pthread_sigmask(SIG_UNBLOCK, &only, &before);
  // Stops every thread here; returns after SIGCONT.
  raise(signal);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  sigaction(signal, &ours, nullptr);
}
