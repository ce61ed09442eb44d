// The program's entry behind whatever stands for the console: set the
// console up, run the show with the given timeline, return the exit status.
#pragma once

#include "host/frame_loop.h"

int host_main(DemoTimeline& timeline, const FrameLoopPorts& ports);
