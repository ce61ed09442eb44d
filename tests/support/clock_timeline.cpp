/*
 * Turns elapsed clock time into an order and row, so a frame loop can run without a player.
 */
#include "support/clock_timeline.h"

namespace {

int rows_in_order(int order) { return order == 7 || order == 16 ? 16 : 64; }

}  // namespace

SongPosition clock_song_position(uint32_t elapsed_ms) {
  // A row lasts 93.75 ms = 375 / 4 ms.
  uint64_t rows = static_cast<uint64_t>(elapsed_ms) * 4 / 375;
  int order = 0;
  // 42000 ms is 448 rows, exactly orders 0 to 6, giving order 7, row 0; 43500 ms gives order 8,
  // row 0.
  while (rows >= static_cast<uint64_t>(rows_in_order(order)) && order < 255) {
    rows -= rows_in_order(order);
    ++order;
  }
  if (rows > 255) rows = 255;
  return {order, static_cast<int>(rows)};
}

bool ClockTimeline::start() {
  start_ms_ = clock_.tick_ms();
  return true;
}

SongPosition ClockTimeline::position() { return clock_song_position(clock_.tick_ms() - start_ms_); }

bool ClockTimeline::draw(FrameBuffer&, uint32_t, uint32_t, int order, int row) {
  return order < 20 || (order == 20 && row <= 50);
}
