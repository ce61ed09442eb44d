// The show as the program runs it, with the presenter's pace from the
// command line: `qelv4_paced 60`, or `qelv4_paced 0` for as fast as the loop
// spins. Measured by run_show_in_tmux.sh.
#include <cstdio>
#include <cstdlib>

#include "host/show_timeline.h"
#include "platform/posix/terminal/terminal_host.h"
#include "platform/shared/audio_devices.h"

int main(int argc, char** argv) {
  platform_audio_install();
  ShowTimeline timeline;
  TerminalSettings settings;
  if (argc > 1) settings.frames_per_second = std::atoi(argv[1]);
  return terminal_host_main(timeline, settings, [] {
    platform_audio_open_early(44100);
    if (const char* reason = audio_no_sound_reason())
      std::fprintf(stderr, "qelv4: %s; the show runs in silence\n", reason);
  });
}
