// The show on the platform's own screen: what main() hands over once the
// command line says the show is to be shown. Each platform folder defines
// platform_show_main; the settings are the same everywhere.
#pragma once

#include "host/demo_timeline.h"

// How the show uses the screen; the command line fills it in.
struct TerminalSettings {
  // The presenter's pace in frames a second; 0 presents every frame the
  // loop makes.
  int frames_per_second = 60;
  // "truecolor", "256" or "16" chosen by the user; null: QELV4_COLORS, then
  // what the terminal says of itself.
  const char* colours = nullptr;
};

// Runs the whole show on the platform's screen and returns the exit status
// (see the platform's host for what each status means). `before_show`, if
// given, runs before the screen is taken over: the last moment a message on
// standard error stays readable. It runs once the screen is known to be
// usable, except where the first question to the screen may itself take
// long (the Windows console): there it runs first, and the show may then
// not happen.
int platform_show_main(DemoTimeline& timeline, const TerminalSettings& settings, void (*before_show)() = nullptr);
