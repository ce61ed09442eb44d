#include <cstdio>
#include <memory>

#include "host/show_timeline.h"
#include "platform/audio_devices.h"
#include "platform/terminal_host.h"

namespace {

// Opens the sound device once before the terminal is taken over, so that
// the one line saying the show runs in silence, and why, is printed on the
// normal screen, where it is still there when the show has ended.
void announce_sound() {
  std::unique_ptr<SoundDevice> probe = open_default_sound_device(44100);
  probe.reset();
  if (const char* reason = audio_no_sound_reason())
    std::fprintf(stderr, "qelv4: %s; the show runs in silence\n", reason);
}

}  // namespace

int main() {
  platform_audio_install();
  ShowTimeline timeline;
  return terminal_host_main(timeline, announce_sound);
}
