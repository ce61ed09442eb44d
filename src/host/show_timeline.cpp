#include "host/show_timeline.h"

#include <cstdlib>

#include "data/builtin_song.h"
#include "data/embedded_files.h"
#include "effects/big_font.h"
#include "effects/burning_ship.h"
#include "effects/koch_zoomer.h"
#include "effects/photon.h"
#include "effects/physics_scene.h"
#include "effects/scrollers.h"
#include "effects/span_logos.h"
#include "player/audio_output.h"
#include "player/module_bytes.h"
#include "player/song.h"
#include "synth/instrument_render.h"

namespace {

constexpr int song_rate = 44100;

// Order 20 is the last one played; the show ends on its row 51, before the
// song would go back to its restart position.
constexpr int last_order = 20;
constexpr int end_scroller_last_row = 31;
constexpr int end_mark_row = 51;  // the first row that is no longer shown

}  // namespace

void show_effects_init() {
  bigfont_init();
  photon_init();
  physics_init();
  koch_init();
}

void show_effects_free() {
  photon_free();
  bigfont_free();
}

bool draw_show_section(FrameBuffer& frame, uint32_t now_ms, int order, int row) {
  uint32_t* pixels = frame.pixels;
  bool end_mark = false;
  if (order >= 1 && order <= 2) {
    span_logos_effect(pixels, now_ms, 0);
  } else if (order >= 3 && order <= 4) {
    span_logos_effect(pixels, now_ms, 1);
  } else if (order >= 5 && order <= 7) {
    photon_effect(pixels, now_ms);
  } else if (order >= 8 && order <= 11) {
    burning_ship_effect(pixels, now_ms, order);
  } else if (order >= 12 && order <= 15) {
    physics_effect(pixels, now_ms, order - 12);
  } else if ((order >= 16 && order <= 19) || (order == last_order && row <= end_scroller_last_row)) {
    koch_effect(pixels, now_ms, order, row);
    end_scroller(pixels, now_ms);
  } else if (order == last_order && row >= end_mark_row) {
    end_mark = true;
  }
  return !end_mark;
}

bool ShowTimeline::start() {
  set_file_callbacks(file_open, file_close, file_read, file_seek, file_tell);
  show_effects_init();

  int size = 0;
  uint8_t* unpacked = rle_decode(packed_song, packed_song_size, &size);
  if (unpacked) embedded_file_register(module_file_name, unpacked, size);

  bool ok = audio_open(song_rate);
  if (ok) {
    song_ = module_load(module_file_name, sample_gen_callback);
    ok = song_ != nullptr;
  }
  // The Song holds its own copies. The row must not keep pointing at the
  // freed buffer, or a later open would read released memory.
  embedded_file_register(module_file_name, nullptr, 0);
  std::free(unpacked);
  if (!ok) return false;

  player_start(song_);
  return true;
}

SongPosition ShowTimeline::position() {
  return SongPosition{player_get_order(song_), player_get_row(song_)};
}

bool ShowTimeline::draw(FrameBuffer& frame, uint32_t now_ms, uint32_t elapsed_ms, int order,
                        int row) {
  bool running = draw_show_section(frame, now_ms, order, row);
  top_scroller(frame.pixels, static_cast<int>(elapsed_ms));
  return running;
}

void ShowTimeline::stop() {
  show_effects_free();
  module_free(song_);
  song_ = nullptr;
  audio_close();
}
