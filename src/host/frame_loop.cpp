#include "host/frame_loop.h"

#include <cstdint>

#include "effects/background.h"

int demo_run_with(DemoTimeline& timeline, const FrameLoopPorts& ports, TextModeConverter& mono,
                  TextModeConverter& colour) {
  mono.build(0xFFFF);
  colour.build(0xFFFF);
  if (!timeline.start()) return 0;

  const CellRect whole_frame{0, 0, frame_width, frame_height};
  uint32_t start_ms = ports.clock.tick_ms();
  uint32_t now_ms = ports.clock.tick_ms();
  uint32_t next_step_ms = now_ms;
  bool keep_running = true;
  int frames = 0;
  // From reading the position to the frame on the screen: the frame's own
  // making, measured (smoothed over a few frames), and the console's share.
  // The position is read for that moment, so the picture lands on the sound.
  int64_t making_us = 0;

  for (;;) {
    const uint32_t read_ms = ports.clock.tick_ms();
    const SongPosition at = timeline.position_ahead(making_us + ports.console.display_delay_us());
    const uint32_t colour_now = background_colour(at.row, at.order);
    now_ms = ports.clock.tick_ms();
    background_advance(next_step_ms, now_ms, colour_now);
    background_copy(frame_buffer);
    if (!timeline.draw(frame_buffer, now_ms, now_ms - start_ms, at.order, at.row)) keep_running = false;

    TextModeConverter& converter = use_mono_converter(at.order, at.row) ? mono : colour;
    converter.convert_4x4(frame_buffer.pixels, &whole_frame, frame_width, 0, 0, cell_buffer.cells);
    ports.console.console_present();
    making_us = (3 * making_us + int64_t{ports.clock.tick_ms() - read_ms} * 1000) / 4;
    if (++frames == 1) {
      // What the timeline does once its first picture is out (such as
      // starting the music) is not show time.
      const uint32_t before_ms = ports.clock.tick_ms();
      timeline.first_frame_shown();
      const uint32_t spent_ms = ports.clock.tick_ms() - before_ms;
      start_ms += spent_ms;
      next_step_ms += spent_ms;
    }

    if ((ports.keys && ports.keys->key_pressed()) || !keep_running) break;
  }

  timeline.stop();
  return frames;
}
