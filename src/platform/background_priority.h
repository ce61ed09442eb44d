// Gives the show's background threads (host/background_work.h) the lowest
// scheduling class, so that on one core they run only while the frame loop
// waits. Safe to call more than once.
#pragma once

void platform_background_install();
