// Offline rendering through the real block renderer: the ring is played on
// the manual device, block by block, as fast as the caller takes the blocks.
#pragma once

#include <cstdint>

#include "player/song.h"

// Receives consecutive frames of interleaved 16-bit stereo; returns false
// to stop early.
using BlockSink = bool (*)(void* context, const int16_t* frames, int frame_count);

// Watches the per-block positions for the song's first jump back: to an
// order already played, or to an earlier row of the same order (a restart
// onto itself).
class SongEndWatch {
 public:
  // False once the position shows the song has begun to repeat.
  bool advance(int order, int row);

 private:
  bool visited_[256] = {};
  int order_ = -1;
  int row_ = -1;
};

// Needs audio_open with the manual device (audio_use_manual_device).
// Starts `song`, hands at most `max_frames` frames to `sink` (fewer when
// `until_song_end` and the song jumps back first), stops the song and
// returns the frames delivered; 0 when the player could not start.
uint64_t render_offline(Song* song, uint64_t max_frames, bool until_song_end, BlockSink sink,
                        void* context);
