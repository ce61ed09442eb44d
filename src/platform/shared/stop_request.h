// A request from outside to stop (the interrupt key, the session ending),
// as every platform reports it to the show and to the recordings. The
// handlers only note it; the frame loop sees it through its key test, a
// recording between frames.
#pragma once

// Starts catching the requests; restore_signal_handlers puts back what was
// there before.
void install_signal_handlers();
void restore_signal_handlers();

bool stop_signal_received();
// What ended the show, as the number the exit status is built from
// (128 + it), or 0.
int stop_signal();
