// How the show's own threads meet the machine: background threads
// (host/background_work.h) get the lowest priority, so that on one core
// they take what the frame loop leaves, and the instruments are
// rendered on as many threads as there are cores this process may run on
// (not the cores the machine has: a process pinned to one core renders on
// one thread). Safe to call more than once.
#pragma once

void platform_threads_install();
