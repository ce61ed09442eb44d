// Plays the built-in song offline, the way the show does: unpacked,
// registered as "XM.XM", loaded through the file callbacks with the
// instruments' samples from a callback, and rendered block by block through
// the audio output's ring on a manual sound device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/audio_output.h"
#include "player/song.h"

struct SongRender {
  int rate = 44100;
  int block_frames = 0;
  std::vector<int16_t> pcm;               // interleaved stereo, every block rendered
  std::vector<PositionRecord> records;    // one per block
  int end_block = -1;                     // first block heard at the end mark, -1 if never
  int32_t unpacked_size = 0;              // as declared by the packed header
  int32_t decoded_size = 0;               // bytes rle_decode produced (0 if it failed)
};

// The show's end mark: the row of its last order at which it stops.
constexpr int song_end_order = 20;
constexpr int song_end_row = 51;

// Renders from the start until `blocks_after_end` blocks past the end mark
// (or `max_blocks` in all). `edit`, when given, may change the loaded song
// before it plays (a report mutes channels with it). False with `error` set
// when the song does not unpack or load.
bool render_builtin_song(SongRender& out, SampleGenCallback sample_gen, void (*edit)(Song*, void*),
                         void* edit_context, int blocks_after_end, int max_blocks, std::string& error);

// An `edit` for render_builtin_song: keeps only the notes of the instruments
// whose bit is set in the uint32_t at `mask` (bit i for instrument i, 1..16),
// and every pattern break, so the timing stays. The other notes become
// key-offs, so a kept note still ends where another note would cut it.
void keep_instruments(Song* song, void* mask);

struct Levels {
  int peak = 0;            // largest |sample|
  double rms = 0.0;        // over both channels, 0..1 of full scale
  double rms_left = 0.0;
  double rms_right = 0.0;
  int64_t clamped = 0;     // samples at the 16-bit limits (the clamp of the conversion)
};

// Levels of frames [first, end) of the render.
Levels measure_levels(const SongRender& render, size_t first_frame, size_t end_frame);

double to_dbfs(double linear);

bool write_wav(const std::string& path, const SongRender& render, size_t frames);
