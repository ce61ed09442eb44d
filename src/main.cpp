#include "host/clock_timeline.h"
#include "platform/monotonic_clock.h"
#include "platform/terminal_host.h"

int main() {
  ClockTimeline timeline(monotonic_clock());
  return terminal_host_main(timeline);
}
