#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/builtin_song.h"
#include "host/show_timeline.h"
#include "offline/offline_main.h"
#include "platform/shared/audio_devices.h"
#include "platform/shared/command_line.h"
#include "platform/shared/show_host.h"
#include "platform/shared/stderr_capture.h"
#include "platform/shared/terminal_colours.h"
#include "platform/shared/thread_setup.h"
#include "player/audio_output.h"

namespace {

// The sound device starts opening once the program knows it will run, on a
// thread of its own, while the instruments are rendered; the player takes it
// when the show starts.

// One line on the normal screen, after the terminal is restored, when the
// show ran without sound for a while or throughout.
void report_sound() {
  const std::string report = audio_sound_report();
  if (!report.empty()) std::fprintf(stderr, "qelv4: %s\n", report.c_str());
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

// A QELV4_COLORS the show cannot use is named once, before the show, and the
// show goes on with the mode it would choose without it.
void check_colours_variable() {
  const char* value = std::getenv("QELV4_COLORS");
  if (value == nullptr || *value == '\0') return;
  if (colour_mode_named(value) != nullptr) return;
  std::fprintf(stderr, "qelv4: QELV4_COLORS='%s' is not %s; ignored\n", value, colour_mode_names);
}

ShowTimeline* show = nullptr;

// Once the terminal is known to be usable, the song and its instruments
// start loading alongside the rest of start-up. The sound device opens once
// the first picture is out (ShowTimeline::first_frame_shown). From here on
// the screen is the picture's: what libraries write on standard error is
// held until the show is over (first, before any thread starts: the
// keeper may be a forked process).
void prepare_show() {
  stderr_capture_begin();
  show->prepare();
}

// After the screen is given back: the line about the sound, then whatever
// was written on standard error during the show.
void after_show(bool with_sound) {
  stderr_capture_restore();
  if (with_sound) report_sound();
  stderr_capture_print();
}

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

  if (line.colours.empty()) check_colours_variable();
  TerminalSettings settings;
  if (line.frames_per_second >= 0) settings.frames_per_second = line.frames_per_second;
  if (!line.colours.empty()) settings.colours = line.colours.c_str();

  platform_audio_install();
  platform_threads_install();
  ShowTimeline timeline;
  show = &timeline;
  if (line.no_sound) {
    // The silent clock paces the show as a device would, and nothing is
    // opened: there is nothing to report.
    audio_set_device_factory(open_silent_clock_device);
  }
  const int status = platform_show_main(timeline, settings, prepare_show);
  after_show(!line.no_sound);
  return status;
}
