#include "host/show_timeline.h"

#include <cstdlib>
#include <system_error>
#include <vector>

#include "data/builtin_song.h"
#include "data/embedded_files.h"
#include "effects/big_font.h"
#include "effects/burning_ship.h"
#include "effects/koch_zoomer.h"
#include "effects/photon.h"
#include "effects/physics_scene.h"
#include "effects/scrollers.h"
#include "effects/span_logos.h"
#include "host/background_work.h"
#include "host/show_script.h"
#include "player/audio_output.h"
#include "player/module_bytes.h"
#include "player/song.h"
#include "synth/instrument_render.h"

void render_instrument_batch(const SampleGenJob* jobs, int count) {
  std::vector<InstrumentJob> own(static_cast<size_t>(count > 0 ? count : 0));
  for (size_t k = 0; k < own.size(); ++k) {
    const SampleGenJob& job = jobs[k];
    own[k] = InstrumentJob{job.buffer, job.byte_count, job.bits, job.instrument_index, job.sample_index};
  }
  sample_gen_batch(own.data(), count);
}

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

namespace {

// The built-in song, unpacked and read; with its instruments synthesised,
// or (deferred) with them left for module_make_samples.
Song* load_builtin_song(bool deferred) {
  int size = 0;
  uint8_t* unpacked = rle_decode(packed_song, packed_song_size, &size);
  if (unpacked) embedded_file_register(module_file_name, unpacked, size);
  Song* song = deferred ? module_load_deferred(module_file_name, render_instrument_batch)
                        : module_load_batched(module_file_name, render_instrument_batch);
  // The Song holds its own copies. The row must not keep pointing at the
  // freed buffer, or a later open would read released memory.
  embedded_file_register(module_file_name, nullptr, 0);
  std::free(unpacked);
  return song;
}

}  // namespace

ShowTimeline::~ShowTimeline() {
  if (loader_.joinable()) loader_.join();
  module_free(prepared_);
}

void ShowTimeline::prepare() {
  if (loader_.joinable() || prepared_ || song_ || !background_threads) return;
  set_file_callbacks(file_open, file_close, file_read, file_seek, file_tell);
  try {
    loader_ = std::thread([this] {
      Song* song = load_builtin_song(true);
      {
        std::lock_guard<std::mutex> lock(loaded_mutex_);
        prepared_ = song;
        loaded_ = true;
      }
      loaded_changed_.notify_all();
      // The instruments take most of start-up: they are made while the
      // first picture is drawn and shown, and the music waits for them.
      samples_made_ = song != nullptr && module_make_samples(song);
    });
  } catch (const std::system_error&) {
    // No thread to be had: start() loads the song itself.
  }
}

bool ShowTimeline::start() {
  // Set before the loader's thread starts, which reads them; never while it runs.
  if (!loader_.joinable()) set_file_callbacks(file_open, file_close, file_read, file_seek, file_tell);
  show_effects_init();

  if (loader_.joinable()) {
    // Only the song's reading: a song that cannot be read shows no picture.
    std::unique_lock<std::mutex> lock(loaded_mutex_);
    loaded_changed_.wait(lock, [this] { return loaded_; });
  } else if (!prepared_) {
    prepared_ = load_builtin_song(false);
    samples_made_ = prepared_ != nullptr;
  }
  song_ = prepared_;
  prepared_ = nullptr;
  return song_ != nullptr;
}

bool ShowTimeline::start_music() {
  if (music_started_ || song_ == nullptr) return music_started_;
  // The device opens while the instruments may still be in the making: the
  // opening mostly waits on the sound server.
  const bool opened = audio_open(builtin_song_sample_rate);
  if (opened && loader_.joinable()) loader_.join();
  if (!opened || !samples_made_) {
    music_failed_ = true;
    return false;
  }
  if (feeding_ == Feeding::by_caller) {
    music_started_ = player_start_unfed(song_);
  } else {
    music_started_ = player_start(song_);
  }
  music_failed_ = !music_started_;
  return music_started_;
}

SongPosition ShowTimeline::position() {
  // The first picture is drawn before the music starts: at its beginning.
  if (!music_started_) return SongPosition{0, 0};
  // One record: an order and a row read apart could pair the new order
  // with the last row of the one before, which may lie past its end mark.
  const PositionRecord heard = player_get_position(song_);
  return SongPosition{heard.order, heard.row};
}

SongPosition ShowTimeline::position_ahead(int64_t ahead_us) {
  // Played by the caller (offline), the sound moves block by block with the
  // frames, and the heard block's record is the position of the frame's time.
  if (feeding_ == Feeding::by_caller) return position();
  if (!music_started_) return SongPosition{0, 0};
  const PositionRecord heard = player_get_position_ahead(song_, ahead_us);
  return SongPosition{heard.order, heard.row};
}

bool ShowTimeline::draw(FrameBuffer& frame, uint32_t now_ms, uint32_t elapsed_ms, int order,
                        int row) {
  bool running = draw_show_section(frame, now_ms, order, row) && !music_failed_;
  top_scroller(frame.pixels, static_cast<int>(elapsed_ms));
  return running;
}

// The music starts once the first picture is out: opening the sound device
// costs as much as a fifth of start-up, and on one core it would hold the
// picture back. The frame loop does not count the time this takes as show
// time, so the picture's clock starts with the music.
void ShowTimeline::first_frame_shown() {
  if (!background_threads) {
    // Before the music: where the device's opening waits for the listener
    // (a page's start gesture), the tables are made in that wait.
    photon_build_now();
    start_music();
    return;
  }
  start_music();
  photon_build_in_background(background_thread_setup);
}

void ShowTimeline::stop() {
  // The loader may still be making the instruments into the song's memory.
  if (loader_.joinable()) loader_.join();
  show_effects_free();
  module_free(song_);
  song_ = nullptr;
  music_started_ = false;
  audio_close();
}
