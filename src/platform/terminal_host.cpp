#include "platform/terminal_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "host/host_main.h"
#include "platform/keyboard.h"
#include "platform/monotonic_clock.h"
#include "platform/signals.h"
#include "platform/terminal_presenter.h"

namespace {

// Ends the show on a key (Alt-Enter excepted: it toggles full screen), on
// SIGINT, SIGTERM, SIGHUP, or when the terminal has gone away. Once true it
// stays true: the key is not consumed.
class StopTest final : public KeyTest {
 public:
  StopTest(TerminalPresenter& presenter, TerminalKeyboard* keyboard)
      : presenter_(presenter), keyboard_(keyboard) {}

  bool key_pressed() override {
    if (stopped_) return true;
    if (stop_signal_received() || presenter_.failed()) return stopped_ = true;
    while (keyboard_) {
      const KeyInput input = keyboard_->poll_input();
      if (input == KeyInput::none) break;
      if (input == KeyInput::key) return stopped_ = true;
      presenter_.request_full_screen_toggle();
    }
    return false;
  }

 private:
  TerminalPresenter& presenter_;
  TerminalKeyboard* keyboard_;
  bool stopped_ = false;
};

TerminalPresenter* active_presenter = nullptr;
TerminalKeyboard* active_keyboard = nullptr;

// Also run at exit, so a path that leaves through exit() restores too.
void restore_terminal() {
  if (active_presenter) active_presenter->restore();
  if (active_keyboard) active_keyboard->restore();
  restore_signal_handlers();
  active_presenter = nullptr;
  active_keyboard = nullptr;
}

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

  if (before_show) before_show();

  install_signal_handlers();
  static bool exit_hook = false;
  if (!exit_hook) exit_hook = std::atexit(restore_terminal) == 0;

  // An unset TERM: an xterm-compatible terminal with the 16 standard colours.
  const char* colours = settings.colours ? settings.colours : std::getenv("QELV4_COLORS");
  const ColourMode mode = choose_colour_mode(std::getenv("COLORTERM"), term, colours);
  TerminalPresenter presenter(STDOUT_FILENO, mode, monotonic_clock());
  TerminalKeyboard keyboard;
  const bool have_keyboard = keyboard.open(STDIN_FILENO);
  active_presenter = &presenter;
  active_keyboard = have_keyboard ? &keyboard : nullptr;

  StopTest stop(presenter, have_keyboard ? &keyboard : nullptr);
  const FrameLoopPorts ports{presenter, monotonic_clock(), &stop};
  const int status = host_main(timeline, ports);
  restore_terminal();
  return status;
}
