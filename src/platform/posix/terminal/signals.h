// The signals the show reacts to. The handlers only set flags; the frame
// loop sees them through its key test, the presenter through its resize check.
#pragma once

#include "platform/shared/stop_request.h"

// What install_signal_handlers catches here: SIGINT, SIGTERM, SIGHUP,
// SIGQUIT end the show (stop_signal_received); SIGTSTP, SIGTTIN, SIGTTOU ask
// it to give the terminal back and stop; SIGCONT says it runs again;
// SIGWINCH lays the picture out again; SIGPIPE is ignored so that a vanished
// terminal shows up as EPIPE.

// True once per SIGWINCH burst: clears the flag.
bool take_resize_signal();
// The stop signal waiting to be acted on (SIGTSTP, SIGTTIN, SIGTTOU), or 0;
// clears it.
int take_suspend_signal();
// True once after a SIGCONT: clears the flag.
bool take_continue_signal();
// Any flag set that the loop should look at now rather than after a sleep
// (a resize waits for the next frame).
bool signal_pending();

// Stops the process with `signal` as if the handler had not been there (the
// shell sees the job stopped by it) and returns once it is continued.
void stop_process_with(int signal);
