// The signals the show reacts to. The handlers only set flags; the frame
// loop sees them through its key test, the presenter through its resize check.
#pragma once

// SIGINT, SIGTERM, SIGHUP end the show; SIGWINCH lays the picture out again;
// SIGPIPE is ignored so that a vanished terminal shows up as EPIPE.
void install_signal_handlers();
// Puts the previous dispositions back.
void restore_signal_handlers();

bool stop_signal_received();
// True once per SIGWINCH burst: clears the flag.
bool take_resize_signal();
