// A timeline for tests with no music: the song position follows the
// clock at the song's tempo (rows of 93.75 ms, 64 rows an order, orders 7
// and 16 of 16 rows), nothing is drawn over the background, and the end mark
// is order 20, row 51.
#pragma once

#include "host/demo_timeline.h"
#include "host/frame_loop.h"

// The position `elapsed_ms` after the start of the song.
SongPosition clock_song_position(uint32_t elapsed_ms);

class ClockTimeline final : public DemoTimeline {
 public:
  explicit ClockTimeline(TickClock& clock) : clock_(clock) {}
  bool start() override;
  SongPosition position() override;
  bool draw(FrameBuffer& frame, uint32_t now_ms, uint32_t elapsed_ms, int order, int row) override;
  void stop() override {}

 private:
  TickClock& clock_;
  uint32_t start_ms_ = 0;
};
