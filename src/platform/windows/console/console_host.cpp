#include "platform/windows/console/console_host.h"

#include <cstdio>
#include <cstdlib>

#include <windows.h>

#include "host/host_main.h"
#include "platform/shared/monotonic_clock.h"
#include "platform/shared/stop_request.h"
#include "platform/windows/console/console_choice.h"
#include "platform/windows/console/control_events.h"
#include "platform/windows/console/keyboard.h"
#include "platform/windows/performance_counter.h"
#include "platform/windows/system_library.h"

int64_t FramePace::wait_after_frame(int64_t now_us) {
  if (period_us_ == 0) return 0;
  if (!started_) next_us_ = now_us, started_ = true;
  next_us_ += period_us_;
  if (next_us_ < now_us) next_us_ = now_us;
  return next_us_ - now_us;
}

namespace {

bool timer_asked = false;
bool timer_raised = false;

// Runs between frames: waits out the rest of the display period on the
// console's input, and ends the show on a key or a control event. Once
// true it stays true.
class StopTest final : public KeyTest {
 public:
  StopTest(ConsoleKeyboard* keyboard, int frames_per_second) : keyboard_(keyboard), pace_(frames_per_second) {}

  bool key_pressed() override {
    if (stopped_) return true;
    // Waits and the feeder's 5 ms sleeps to the millisecond, not the
    // default 15.6 ms steps; asked once the first frame is out, as it loads
    // WINMM.
    if (!timer_asked) {
      timer_asked = true;
      timer_raised = raise_timer_resolution();
    }
    const int64_t now = performance_counter_us();
    const int64_t until = now + pace_.wait_after_frame(now);
    for (;;) {
      if (stop_signal_received() || (keyboard_ && keyboard_->key_pressed())) return stopped_ = true;
      const int64_t left = until - performance_counter_us();
      if (left <= 0) return false;
      // Input wakes the wait; a control event is seen within a millisecond
      // or two at most, as the wait is cut into short pieces.
      const DWORD ms = static_cast<DWORD>(left >= 4000 ? 4 : (left + 999) / 1000);
      if (keyboard_) {
        WaitForSingleObject(keyboard_->handle(), ms);
      } else {
        Sleep(ms);
      }
    }
  }

 private:
  ConsoleKeyboard* keyboard_;
  FramePace pace_;
  bool stopped_ = false;
};

WindowsPresenter* active_presenter = nullptr;
ConsoleKeyboard* active_keyboard = nullptr;

// Also run at exit, so a path that leaves through exit() gives back too.
void restore_console() {
  if (active_presenter) active_presenter->restore();
  if (active_keyboard) active_keyboard->restore();
  active_presenter = nullptr;
  active_keyboard = nullptr;
  if (timer_raised) lower_timer_resolution();
  timer_raised = false;
  timer_asked = false;
  console_given_back();
  restore_signal_handlers();
}

}  // namespace

int console_host_main(DemoTimeline& timeline, const TerminalSettings& settings, void (*before_show)()) {
  // The song starts loading before the console is asked whether it is one:
  // the first question may wait for the console's host to start (Wine's
  // takes some 25 ms), and the instruments are made meanwhile. Without a
  // console, the song is thrown away unheard.
  if (before_show) before_show();
  const std::unique_ptr<WindowsPresenter> presenter =
      open_console_presenter(monotonic_clock(), std::getenv("QELV4_CONSOLE"));
  if (!presenter) {
    std::fputs("qelv4: there is no console to show it in; start it from cmd, PowerShell or Windows Terminal\n",
               stderr);
    return 1;
  }

  clear_control_event();
  install_signal_handlers();
  static bool exit_hook = false;
  if (!exit_hook) exit_hook = std::atexit(restore_console) == 0;

  ConsoleKeyboard keyboard;
  const bool have_keyboard = keyboard.open(GetStdHandle(STD_INPUT_HANDLE));
  active_keyboard = have_keyboard ? &keyboard : nullptr;
  active_presenter = presenter.get();

  StopTest stop(active_keyboard, settings.frames_per_second);
  const FrameLoopPorts ports{*presenter, monotonic_clock(), &stop};
  const int status = host_main(timeline, ports);
  restore_console();
  if (control_event_received()) return interrupted_exit_status;
  return status;
}

int platform_show_main(DemoTimeline& timeline, const TerminalSettings& settings, void (*before_show)()) {
  return console_host_main(timeline, settings, before_show);
}
