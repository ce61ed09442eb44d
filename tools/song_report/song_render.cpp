/*
 * Plays the built-in song without real-time output and collects the PCM together with one position
 * record per block, then measures or saves that PCM. A render goes through the player's shared
 * audio output, so renders must run one after another. Each one opens the output, loads and starts
 * the song, and copies blocks out of the ring until a stop condition holds. The level and WAV
 * functions need only the finished SongRender.
 */
#include "song_report/song_render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "data/builtin_song.h"
#include "data/embedded_files.h"
#include "files/wav_writer.h"
#include "player/module_bytes.h"

namespace {

// Frees the unpacked bytes on every return path, and only after module_free has run.
struct UnpackedSong {
  uint8_t* bytes = nullptr;
  ~UnpackedSong() { std::free(bytes); }
};

}  // namespace

bool render_builtin_song(SongRender& out, SampleGenCallback sample_gen, void (*edit)(Song*, void*),
                         void* edit_context, int blocks_after_end, int max_blocks, std::string& error) {
  out = SongRender{};
  UnpackedSong unpacked;
  int size = 0;
  unpacked.bytes = rle_decode(packed_song, packed_song_size, &size);
  // Stored before the null check, so a failed unpack still reports this size while decoded_size
  // stays 0.
  out.unpacked_size = size;
  if (unpacked.bytes == nullptr) {
    error = "the packed song does not unpack";
    return false;
  }
  out.decoded_size = size;
  set_file_callbacks(file_open, file_close, file_read, file_seek, file_tell);
  audio_use_manual_device();
  if (!audio_open(out.rate)) {
    error = "no manual sound device";
    return false;
  }
  Song* song = module_load_bytes(unpacked.bytes, size, sample_gen);
  if (song == nullptr) {
    audio_close();
    error = "the unpacked song does not load";
    return false;
  }
  // The edit must come before the start, which already renders a full ring of blocks from the
  // song.
  if (edit != nullptr) edit(song, edit_context);
  if (!player_start_unfed(song)) {
    module_free(song);
    audio_close();
    error = "playback does not start";
    return false;
  }
  ManualSoundDevice* device = manual_sound_device();
  out.block_frames = audio_block_frames();
  const size_t block_values = static_cast<size_t>(out.block_frames) * 2;
  const int16_t* ring = audio_pcm_ring();
  // The start renders the whole ring, blocks 0..99 in order; from then on
  // every block the device finishes is rendered again with what follows.
  auto take = [&](int block) {
    out.pcm.insert(out.pcm.end(), ring + block * block_values, ring + (block + 1) * block_values);
    const PositionRecord record = audio_record(block);
    out.records.push_back(record);
    if (out.end_block < 0 && record.order == song_end_order && record.row == song_end_row) {
      // An index into records, which keeps growing while the ring's slots are reused.
      out.end_block = static_cast<int>(out.records.size()) - 1;
    }
  };
  // With end_block 250 and blocks_after_end 0 this stops at 251 blocks, so the block at the mark
  // is itself taken.
  auto done = [&]() {
    const int blocks = static_cast<int>(out.records.size());
    return blocks >= max_blocks || (out.end_block >= 0 && blocks > out.end_block + blocks_after_end);
  };
  for (int b = 0; b < audio_block_count && !done(); ++b) take(b);
  uint64_t heard = 0;
  while (!done()) {
    const int block = audio_write_block();
    heard += static_cast<uint64_t>(out.block_frames);
    // The device is given the running total, not the step; the block is copied only after
    // feeder_pass has refilled it.
    device->set_frames_heard(heard);
    feeder_pass();
    take(block);
  }
  module_free(song);
  audio_close();
  return true;
}

void keep_instruments(Song* song, void* mask) {
  const uint32_t keep = *static_cast<uint32_t*>(mask);
  for (int p = 0; p < song->pattern_slots; ++p) {
    Pattern& pattern = song->patterns[p];
    for (int i = 0; i < pattern.rows * song->channel_count; ++i) {
      PatternCell& cell = pattern.cells[i];
      // With mask 8, instrument 3 stays (8 >> 3 is 1) and instrument 5 is replaced (8 >> 5 is 0).
      // Cells without an instrument are left alone, and the limit of 31 keeps the shift within 32
      // bits.
      if (cell.instrument != 0 && cell.instrument <= 31 && (keep >> cell.instrument & 1) == 0) {
        const bool breaks = cell.effect == 0x0D;
        const uint8_t parameter = cell.parameter;
        // A note of another instrument would have cut whatever its channel
        // played: a key-off stands in for it.
        cell = PatternCell{};
        cell.note = key_off_note;
        if (breaks) {
          cell.effect = 0x0D;
          cell.parameter = parameter;
        }
      }
    }
  }
}


Levels measure_levels(const SongRender& render, size_t first_frame, size_t end_frame) {
  Levels levels;
  end_frame = std::min(end_frame, render.pcm.size() / 2);
  double sum[2] = {0.0, 0.0};
  for (size_t f = first_frame; f < end_frame; ++f) {
    for (int c = 0; c < 2; ++c) {
      const int v = render.pcm[2 * f + c];
      const int magnitude = std::abs(v);
      if (magnitude > levels.peak) levels.peak = magnitude;
      if (v >= 32767 || v <= -32768) ++levels.clamped;
      sum[c] += static_cast<double>(v) * v;
    }
  }
  // An empty span divides by 1 and yields zero levels instead of NaN.
  const double n = end_frame > first_frame ? static_cast<double>(end_frame - first_frame) : 1.0;
  levels.rms_left = std::sqrt(sum[0] / n) / 32768.0;
  levels.rms_right = std::sqrt(sum[1] / n) / 32768.0;
  // A left channel steady at 16384 with a silent right gives 0.5, 0 and about 0.354 overall.
  levels.rms = std::sqrt((sum[0] + sum[1]) / (2.0 * n)) / 32768.0;
  return levels;
}

// Half scale gives about -6.02. Silence gets a finite floor, so the difference of two silent
// channels is 0, not NaN.
double to_dbfs(double linear) { return linear > 0.0 ? 20.0 * std::log10(linear) : -999.0; }

bool write_wav(const std::string& path, const SongRender& render, size_t frames) {
  frames = std::min(frames, render.pcm.size() / 2);
  return write_wav16(path, 2, static_cast<uint32_t>(render.rate), render.pcm.data(), frames);
}
