#include <cstdio>
#include <string>

#include "host/show_timeline.h"
#include "platform/audio_devices.h"
#include "platform/terminal_host.h"

namespace {

// The sound device starts opening once the program knows it will run, on a
// thread of its own, while the instruments are rendered; the player takes it
// when the show starts.
void open_sound_early() { platform_audio_open_early(44100); }

// One line on the normal screen, after the terminal is restored, when the
// show ran without sound for a while or throughout.
void report_sound() {
  const std::string report = audio_sound_report();
  if (!report.empty()) std::fprintf(stderr, "qelv4: %s\n", report.c_str());
}

}  // namespace

int main() {
  platform_audio_install();
  ShowTimeline timeline;
  const int status = terminal_host_main(timeline, TerminalSettings{}, open_sound_early);
  report_sound();
  return status;
}
