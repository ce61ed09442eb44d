#include <cstdio>

#include "host/show_timeline.h"
#include "platform/audio_devices.h"
#include "platform/terminal_host.h"
#include "platform/thread_setup.h"

namespace {

// Opens the sound device before the terminal is taken over, so that the one
// line saying the show runs in silence, and why, is printed on the normal
// screen, where it is still there when the show has ended. The player takes
// that device when the show starts.
void announce_sound() {
  platform_audio_open_early(44100);
  if (const char* reason = audio_no_sound_reason())
    std::fprintf(stderr, "qelv4: %s; the show runs in silence\n", reason);
}

ShowTimeline* show = nullptr;

// Once the terminal is known to be usable, the song and its instruments
// start loading alongside the rest of start-up.
void before_show() {
  show->prepare();
  announce_sound();
}

}  // namespace

int main() {
  platform_audio_install();
  platform_threads_install();
  ShowTimeline timeline;
  show = &timeline;
  return terminal_host_main(timeline, TerminalSettings{}, before_show);
}
