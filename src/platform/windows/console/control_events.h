// The console's control events (Ctrl-C, Ctrl-Break, the window closed, the
// session ending) behind stop_request.h, and what the host needs beyond it:
// a closed window ends the process as soon as the handler returns, so the
// handler waits for the host to give the console back first.
#pragma once

// What ended the show, as a console control event (CTRL_C_EVENT is 0, so
// this says whether there was one).
bool control_event_received();
unsigned long control_event();

// The host has given the console back (or has nothing to give back): a
// handler waiting to let the process end may return.
void console_given_back();
// Forgets the last event (tests run more than one show in a process).
void clear_control_event();
