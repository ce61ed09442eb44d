#include "platform/posix/terminal/terminal_host.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <langinfo.h>
#include <signal.h>
#include <unistd.h>

#include "host/host_main.h"
#include "platform/posix/terminal/keyboard.h"
#include "platform/posix/terminal/signals.h"
#include "platform/posix/terminal/terminal_ask.h"
#include "platform/posix/terminal/terminal_pacer.h"
#include "platform/posix/terminal/terminal_presenter.h"
#include "platform/shared/monotonic_clock.h"
#include "platform/shared/terminal_query.h"

namespace {

// How long the terminal has to answer the start-up questions in all. A local
// terminal answers within milliseconds; one that does not answer costs this
// once; answers that come later over a slow link are no keys (the keyboard
// knows them).
constexpr int query_timeout_ms = 100;

// Whether this process group has the terminal: a job in the background must
// neither ask the terminal nor draw (its answers would reach the shell). A
// terminal that is not ours to ask counts as the foreground.
bool in_foreground() {
  const pid_t foreground = tcgetpgrp(STDOUT_FILENO);
  return foreground < 0 || foreground == getpgrp();
}

// The answer to the last frame's status request is read before the keyboard
// is given back: coming later, it would land in the shell's input as text.
void read_last_status_report(TerminalPresenter& presenter, TerminalKeyboard* keyboard) {
  constexpr int64_t longest_wait_us = 200000;
  if (!keyboard || presenter.gone() || !in_foreground()) return;
  const int64_t until = monotonic_us() + longest_wait_us;
  while (presenter.awaiting_report() && monotonic_us() < until) {
    sleep_on_input(keyboard->fd(), until - monotonic_us());
    keyboard->poll_input();
    presenter.status_reported(keyboard->take_status_reports());
  }
}

// Runs between frames: waits out the rest of the display period on the
// keyboard, acts on job control, and ends the show on a key (Alt-Enter
// excepted: it toggles full screen), on SIGINT, SIGTERM, SIGHUP, SIGQUIT, or
// when the terminal has gone away. Once true it stays true: the key is not
// consumed.
class StopTest final : public KeyTest {
 public:
  StopTest(TerminalPresenter& presenter, TerminalKeyboard* keyboard, int frames_per_second)
      : presenter_(presenter), keyboard_(keyboard), pacer_(frames_per_second) {}

  void press() { stopped_ = true; }

  bool key_pressed() override {
    if (stopped_) return true;
    // Input or a signal wakes the wait early; the rest of the period is
    // still waited out unless it ends the show.
    const int64_t until = monotonic_us() + pacer_.wait_after_frame(monotonic_us());
    for (;;) {
      // A hang-up comes with SIGCONT: the show ends without taking back a
      // terminal that is gone.
      if (stop_signal_received() || presenter_.failed()) return stopped_ = true;
      job_control();
      if (stop_signal_received() || presenter_.failed()) return stopped_ = true;
      while (keyboard_) {
        const KeyInput input = keyboard_->poll_input();
        presenter_.status_reported(keyboard_->take_status_reports());
        if (input == KeyInput::none) break;
        if (input == KeyInput::terminal_gone) presenter_.terminal_gone();
        if (input != KeyInput::alt_enter) return stopped_ = true;
        presenter_.request_full_screen_toggle();
      }
      presenter_.continue_frame();
      const int64_t left = until - monotonic_us();
      if (left <= 0) return false;
      sleep_on_input(keyboard_ ? keyboard_->fd() : -1, left,
                     presenter_.unsent_bytes() > 0 ? presenter_.output_fd() : -1);
    }
  }

 private:
  void job_control() {
    // Continued in the background (SIGSTOP and SIGCONT from outside): the
    // terminal is the shell's until the job is brought to the foreground.
    if (wait_for_foreground() && !stop_signal_received()) take_back();
    if (const int signal = take_suspend_signal()) {
      // A stopped job's terminal belongs to the shell: give it back as it
      // was, then stop. Blocking SIGTTOU lets a job in the background still
      // write and set the modes.
      sigset_t terminal_signals{}, before{};
      sigemptyset(&terminal_signals);
      sigaddset(&terminal_signals, SIGTTOU);
      sigaddset(&terminal_signals, SIGTTIN);
      pthread_sigmask(SIG_BLOCK, &terminal_signals, &before);
      read_last_status_report(presenter_, keyboard_);
      presenter_.give_back();
      if (keyboard_) keyboard_->restore();
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
      stop_process_with(signal);
      // Continued in the background (the shell's `bg`, or a SIGCONT from
      // anywhere else): the terminal is still the shell's, so nothing is
      // taken back or drawn until the job is in the foreground again.
      wait_for_foreground();
      if (!stop_signal_received()) take_back();
    } else if (take_continue_signal() && !stop_signal_received()) {
      // Continued after SIGSTOP, which could not be caught.
      take_back();
    }
  }

  // Sleeps until the terminal is ours again or a signal ends the show; a
  // stop signal meanwhile stops the job as it is. True if it had to wait:
  // the shell used the terminal meanwhile, so it is to be taken over again
  // and redrawn.
  bool wait_for_foreground() {
    constexpr int64_t look_again_us = 100000;
    bool waited = false;
    while (!in_foreground() && !stop_signal_received()) {
      waited = true;
      if (const int signal = take_suspend_signal()) stop_process_with(signal);
      sleep_on_input(-1, look_again_us);
      take_continue_signal();
    }
    return waited;
  }

  void take_back() {
    take_continue_signal();
    if (keyboard_) keyboard_->take_back();
    presenter_.take_back();
  }

  TerminalPresenter& presenter_;
  TerminalKeyboard* keyboard_;
  FramePacer pacer_;
  bool stopped_ = false;
};

TerminalPresenter* active_presenter = nullptr;
TerminalKeyboard* active_keyboard = nullptr;

// Also run at exit, so a path that leaves through exit() restores too.
void restore_terminal() {
  if (active_presenter) read_last_status_report(*active_presenter, active_keyboard);
  // A job in the background may still put the terminal back as it was.
  sigset_t terminal_signals{}, before{};
  sigemptyset(&terminal_signals);
  sigaddset(&terminal_signals, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &terminal_signals, &before);
  if (active_presenter) active_presenter->restore();
  if (active_keyboard && !(active_presenter && active_presenter->gone())) active_keyboard->restore();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  restore_signal_handlers();
  active_presenter = nullptr;
  active_keyboard = nullptr;
}

// The glyphs go out as UTF-8; a terminal in another character set shows
// them as other characters. The notice, or empty when the locale is UTF-8.
std::string locale_notice() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string previous = current ? current : "C";
  bool utf8 = false;
  std::string name;
  if (const char* chosen = std::setlocale(LC_CTYPE, "")) {
    name = chosen;
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  } else {
    // A locale that is not installed: its name is all there is to go by.
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* value = std::getenv(variable);
      if (value && *value) {
        name = value;
        break;
      }
    }
    std::string lower;
    for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    utf8 = lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
  }
  std::setlocale(LC_CTYPE, previous.c_str());
  if (utf8) return {};
  return "qelv4: the locale \"" + (name.empty() ? std::string("C") : name) +
         "\" is not UTF-8, so the picture's characters will look wrong; "
         "start it with a UTF-8 locale, for example LANG=C.UTF-8\n";
}

// How long the notice stands before the show's screen covers it, so that it
// can be read where it matters.
constexpr int64_t notice_reading_us = 2000000;

}  // namespace

int terminal_host_main(DemoTimeline& timeline, const TerminalSettings& settings,
                       void (*before_show)()) {
  const char* term = std::getenv("TERM");
  if (!isatty(STDOUT_FILENO)) {
    std::fputs("qelv4: standard output is not a terminal; start it in a terminal window\n", stderr);
    return 1;
  }
  if (term && std::strcmp(term, "dumb") == 0) {
    std::fputs("qelv4: TERM is \"dumb\" (no cursor addressing); start it in a terminal window\n", stderr);
    return 1;
  }
  // Said before the show, where it stays in sight for a moment, and again
  // after it on the normal screen.
  const std::string notice = locale_notice();
  if (!notice.empty()) std::fputs(notice.c_str(), stderr);
  // Asked now: from the start-up hook on, standard error may be held until
  // the show is over.
  const bool notice_in_sight = !notice.empty() && isatty(STDERR_FILENO);

  if (before_show) before_show();

  install_signal_handlers();
  static bool exit_hook = false;
  if (!exit_hook) exit_hook = std::atexit(restore_terminal) == 0;

  if (notice_in_sight) sleep_on_input(-1, notice_reading_us);

  // Started in the background (`qelv4 &`): stopped as any program that
  // wants the terminal's modes is (the shell says "tty output"), until the
  // shell brings it to the foreground; the terminal is not asked before.
  while (!in_foreground() && !stop_signal_received()) {
    take_suspend_signal();
    stop_process_with(SIGTTOU);
    take_continue_signal();
  }
  if (stop_signal_received()) {
    restore_signal_handlers();
    return 128 + stop_signal();
  }

  TerminalKeyboard keyboard;
  const bool have_keyboard = keyboard.open(STDIN_FILENO);
  active_keyboard = have_keyboard ? &keyboard : nullptr;
  // Asked on the main screen before it is left; the answers come on the
  // keyboard, so without one nothing is asked.
  TerminalAnswers answers;
  if (have_keyboard) answers = ask_terminal(STDIN_FILENO, STDOUT_FILENO, query_timeout_ms, capability_query_for(term));

  // An unset TERM: an xterm-compatible terminal with the 16 standard colours.
  TerminalEnvironment environment;
  environment.term = term;
  environment.colorterm = std::getenv("COLORTERM");
  environment.tmux = std::getenv("TMUX");
  environment.colours_override = settings.colours ? settings.colours : std::getenv("QELV4_COLORS");
  environment.konsole_version = std::getenv("KONSOLE_VERSION");
  int columns = 0, rows = 0;
  terminal_size(STDOUT_FILENO, columns, rows);
  TerminalPresenter presenter(STDOUT_FILENO, choose_features(environment, answers, columns, rows),
                              monotonic_clock());
  // Only a terminal that answered the status request among the questions is
  // paced by it; the answers come on the keyboard.
  presenter.set_round_trip(have_keyboard && answers.status_seen);
  presenter.set_frame_pace(settings.frames_per_second);
  active_presenter = &presenter;

  StopTest stop(presenter, active_keyboard, settings.frames_per_second);
  if (have_keyboard && !answers.unfinished.empty()) keyboard.expect_rest_of_answer(answers.unfinished);
  // Keys typed while the terminal was asked count as typed now.
  switch (classify_input(answers.typed.data(), static_cast<int>(answers.typed.size()))) {
    case KeyInput::key: stop.press(); break;
    case KeyInput::alt_enter: presenter.request_full_screen_toggle(); break;
    case KeyInput::none: break;
    case KeyInput::terminal_gone: break;
  }
  const FrameLoopPorts ports{presenter, monotonic_clock(), &stop};
  const int status = host_main(timeline, ports);
  const bool hung_up = presenter.gone();
  restore_terminal();
  if (!notice.empty() && !hung_up) std::fputs(notice.c_str(), stderr);
  // The shell's convention for a program ended by a signal; a terminal that
  // went away without one is a hang-up all the same.
  if (const int signal = stop_signal()) return 128 + signal;
  if (hung_up) return 128 + SIGHUP;
  return status;
}

int platform_show_main(DemoTimeline& timeline, const TerminalSettings& settings, void (*before_show)()) {
  return terminal_host_main(timeline, settings, before_show);
}
