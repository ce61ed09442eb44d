#include "platform/windows/console/control_events.h"

#include <atomic>
#include <csignal>

#include <windows.h>

#include "platform/shared/stop_request.h"

namespace {

std::atomic<bool> received{false};
std::atomic<unsigned long> event{0};
std::atomic<bool> installed{false};
HANDLE given_back_event = nullptr;

// Longer than a frame and the give-back, shorter than the five seconds the
// system allows a closing console's process.
constexpr DWORD wait_for_give_back_ms = 3000;

BOOL WINAPI on_control(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  bool expected = false;
  if (received.compare_exchange_strong(expected, true)) event.store(type);
  // After these the process is ended as soon as the handler returns.
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
    if (given_back_event != nullptr) WaitForSingleObject(given_back_event, wait_for_give_back_ms);
  }
  return TRUE;
}

}  // namespace

void install_signal_handlers() {
  if (installed.exchange(true)) return;
  if (given_back_event == nullptr) given_back_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ResetEvent(given_back_event);
  // Ctrl-C may have been turned off for this process by whoever started it
  // (start /b, a job object); the show wants it.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(on_control, TRUE);
}

void restore_signal_handlers() {
  if (!installed.exchange(false)) return;
  SetConsoleCtrlHandler(on_control, FALSE);
}

bool stop_signal_received() { return received.load(); }

// The C library's numbers for what its own handlers would have seen: SIGINT
// for Ctrl-C, SIGBREAK for Ctrl-Break, SIGTERM for the window or the session
// ending. The show's exit status is built from the event instead.
int stop_signal() {
  if (!received.load()) return 0;
  switch (event.load()) {
    case CTRL_C_EVENT: return SIGINT;
    case CTRL_BREAK_EVENT: return SIGBREAK;
    default: return SIGTERM;
  }
}

bool control_event_received() { return received.load(); }
unsigned long control_event() { return event.load(); }

void console_given_back() {
  if (given_back_event != nullptr) SetEvent(given_back_event);
}

void clear_control_event() {
  received.store(false);
  event.store(0);
}
