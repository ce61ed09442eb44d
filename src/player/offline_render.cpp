/*
 * Pulls a song through the manual device block by block: each ring block goes to the sink, is then
 * reported as heard, and a feeder pass follows before the next one is read.
 */
#include "player/offline_render.h"

#include "player/audio_output.h"

bool SongEndWatch::advance(int order, int row) {
  order &= 255;
  // order_ starts at -1, so the first call always enters here and marks its order.
  if (order != order_) {
    if (visited_[order]) return false;
    visited_[order] = true;
  } else if (row < row_) {
    // An equal row passes, as consecutive blocks may share a row; row 5 after row 6 ends the song.
    return false;
  }
  order_ = order;
  row_ = row;
  return true;
}

uint64_t render_offline(Song* song, uint64_t max_frames, bool until_song_end, BlockSink sink,
                        void* context) {
  ManualSoundDevice* device = manual_sound_device();
  if (device == nullptr || !player_start_unfed(song)) return 0;
  const int block_frames = audio_block_frames();
  const int16_t* ring = audio_pcm_ring();
  SongEndWatch watch;
  uint64_t delivered = 0;
  for (uint64_t block = 0; delivered < max_frames; ++block) {
    const int b = static_cast<int>(block % audio_block_count);
    // The record tells where the song stood when this block was rendered.
    const PositionRecord record = audio_record(b);
    if (until_song_end && !watch.advance(record.order, record.row)) break;
    const uint64_t left = max_frames - delivered;
    const int frames = left < static_cast<uint64_t>(block_frames) ? static_cast<int>(left) : block_frames;
    // Two samples per frame, hence the 2; a refused block is not counted.
    if (!sink(context, ring + static_cast<size_t>(b) * block_frames * 2, frames)) break;
    delivered += static_cast<uint64_t>(frames);
    device->set_frames_heard((block + 1) * static_cast<uint64_t>(block_frames));
    feeder_pass();
  }
  player_stop(song);
  return delivered;
}
