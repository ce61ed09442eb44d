// The show's main loop: converters, timeline start-up, then frames until the
// end mark or a key, then shutdown.
#pragma once

#include <cstdint>

#include "host/console.h"
#include "host/demo_timeline.h"
#include "host/show_script.h"
#include "textmode/text_mode_converter.h"

// Milliseconds since an arbitrary origin, wrapping at 32 bits.
class TickClock {
 public:
  virtual uint32_t tick_ms() = 0;
  virtual ~TickClock() = default;
};

// Non-blocking: has the user asked to leave? The key is not consumed, so a
// key pressed once keeps answering true.
class KeyTest {
 public:
  virtual bool key_pressed() = 0;
  virtual ~KeyTest() = default;
};

struct FrameLoopPorts {
  ConsolePresenter& console;
  TickClock& clock;
  KeyTest* keys;  // null: no keyboard, the show runs to its end mark
};

inline constexpr const char* run_title =
    "QELV4 invitation - suvantolampimarjakko - press Alt-Enter for fullscreen";

// Sets the run title, builds both converters, runs the show, destroys them.
void demo_run(DemoTimeline& timeline, const FrameLoopPorts& ports);

// The part of demo_run after the converters exist: builds both tables,
// starts the timeline and loops. For tests and offline tools that bring their
// own converters; returns the number of frames shown.
int demo_run_with(DemoTimeline& timeline, const FrameLoopPorts& ports, TextModeConverter& mono,
                  TextModeConverter& colour);
