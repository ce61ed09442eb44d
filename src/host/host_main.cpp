/*
 * Sets up the console before demo_run replaces its start-up title.
 */
#include "host/host_main.h"

int host_main(DemoTimeline& timeline, const FrameLoopPorts& ports) {
  ports.console.console_setup();
  demo_run(timeline, ports);
  return 0;
}
