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
#include "host/show_script.h"
#include "player/audio_output.h"
#include "player/module_bytes.h"
#include "player/song.h"
#include "synth/instrument_render.h"

namespace {

constexpr int song_rate = 44100;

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
  const OrderScript* script = script_for_order(order);
  if (!script) return true;
  if (script->end_mark_row >= 0 && row >= script->end_mark_row) return false;
  if (row > script->effect_last_row) return true;
  uint32_t* pixels = frame.pixels;
  switch (script->effect) {
    case ShowEffect::none:
      break;
    case ShowEffect::span_logos:
      span_logos_effect(pixels, now_ms, script->variant);
      break;
    case ShowEffect::photon:
      photon_effect(pixels, now_ms);
      break;
    case ShowEffect::burning_ship:
      burning_ship_effect(pixels, now_ms, order);
      break;
    case ShowEffect::physics:
      physics_effect(pixels, now_ms, script->variant);
      break;
    case ShowEffect::koch_end_scroller:
      koch_effect(pixels, now_ms, order, row);
      end_scroller(pixels, now_ms);
      break;
  }
  return true;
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
  // One record: an order and a row read apart could pair the new order
  // with the last row of the one before, which may lie past its end mark.
  const PositionRecord heard = player_get_position(song_);
  return SongPosition{heard.order, heard.row};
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
