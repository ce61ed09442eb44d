// The show in the terminal on standard output: checks that there is one,
// sets the terminal up, runs host_main and leaves the terminal as it was.
#pragma once

#include "host/demo_timeline.h"

// Exit status: 0 after the show ran, 1 when standard output cannot show it
// (not a terminal, or a terminal without cursor addressing).
int terminal_host_main(DemoTimeline& timeline);
