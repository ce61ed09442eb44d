// The show in the terminal on standard output: checks that there is one,
// sets the terminal up, runs host_main and leaves the terminal as it was.
#pragma once

#include "host/demo_timeline.h"
#include "platform/shared/show_host.h"

// Exit status: 0 after the show ran, 128 + the signal's number when SIGINT,
// SIGTERM, SIGHUP or SIGQUIT ended it (after the terminal is restored), 1
// when standard output cannot show it (not a terminal, or a terminal
// without cursor addressing). `before_show`,
// if given, runs once the terminal is known to be usable and before it is
// taken over: the last moment a message on standard error stays readable.
int terminal_host_main(DemoTimeline& timeline, const TerminalSettings& settings,
                       void (*before_show)() = nullptr);
