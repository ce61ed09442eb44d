// The frame loop's view of the show: starting the music and the effects,
// where the music is, drawing the section, stopping.
#pragma once

#include <cstdint>

#include "picture/canvas.h"

struct SongPosition {
  int order = 0;  // 0..255
  int row = 0;    // 0..255
};

class DemoTimeline {
 public:
  // Music and effect start-up; false ends the run before the first frame.
  virtual bool start() = 0;
  // The order and row being heard now.
  virtual SongPosition position() = 0;
  // The order and row that will be heard `ahead_us` from now: the frame
  // drawn now is seen that much later.
  virtual SongPosition position_ahead(int64_t ahead_us) {
    (void)ahead_us;
    return position();
  }
  // Draws the section over the background; false once the song's end mark is
  // reached (that frame is still shown).
  virtual bool draw(FrameBuffer& frame, uint32_t now_ms, uint32_t elapsed_ms, int order, int row) = 0;
  // Called once, when the first frame is out: the moment to start work the
  // show needs only later, so that it does not delay that frame.
  virtual void first_frame_shown() {}
  // Stops the music and releases the effects.
  virtual void stop() = 0;
  virtual ~DemoTimeline() = default;
};
