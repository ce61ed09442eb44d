#include <cstdio>
#include <string>

#include "data/builtin_song.h"
#include "host/show_timeline.h"
#include "offline/offline_main.h"
#include "platform/audio_devices.h"
#include "platform/command_line.h"
#include "platform/terminal_host.h"
#include "platform/thread_setup.h"
#include "player/audio_output.h"

namespace {

// Opens the sound device before the terminal is taken over, so that the one
// line saying the show runs in silence, and why, is printed on the normal
// screen, where it is still there when the show has ended. The player takes
// that device when the show starts.
void announce_sound() {
  platform_audio_open_early(builtin_song_sample_rate);
  if (const char* reason = audio_no_sound_reason())
    std::fprintf(stderr, "qelv4: %s; the show runs in silence\n", reason);
}

// --help and --version: a reader that went away (a closed pipe, a full disk)
// is a failure, not a silent success.
int print(const std::string& text) {
  const bool written = std::fputs(text.c_str(), stdout) >= 0;
  if (std::fflush(stdout) != 0 || !written) {
    std::perror("qelv4: standard output");
    return 1;
  }
  return 0;
}

ShowTimeline* show = nullptr;

// Once the terminal is known to be usable, the song and its instruments
// start loading alongside the rest of start-up (which includes opening the
// sound device).
void before_show() {
  show->prepare();
  announce_sound();
}

void before_silent_show() { show->prepare(); }

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line = parse_command_line(argc, argv);
  switch (line.action) {
    case CommandLine::Action::help:
      return print(usage_text());
    case CommandLine::Action::version:
      return print(version_text());
    case CommandLine::Action::error:
      std::fprintf(stderr, "%s\n", line.message.c_str());
      return 2;
    case CommandLine::Action::offline:
      return offline_main(line);
    case CommandLine::Action::show:
      break;
  }

  TerminalSettings settings;
  if (line.frames_per_second >= 0) settings.frames_per_second = line.frames_per_second;
  if (!line.colours.empty()) settings.colours = line.colours.c_str();

  platform_audio_install();
  platform_threads_install();
  ShowTimeline timeline;
  show = &timeline;
  if (line.no_sound) {
    // The silent clock paces the show as a device would, and nothing is
    // opened: there is nothing to announce.
    audio_set_device_factory(open_silent_clock_device);
    return terminal_host_main(timeline, settings, before_silent_show);
  }
  return terminal_host_main(timeline, settings, before_show);
}
