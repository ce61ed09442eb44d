// The built-in song played as the show plays it, through the audio output's
// ring on a manual device: the sections start where the timeline expects
// them, the end mark comes about 116 s in with the music faded out, and the
// synthesised mix never reaches the clamp of the 16-bit conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <string>

#include "host/frame_loop.h"
#include "song_report/song_render.h"
#include "synth/instrument_render.h"

namespace {

// 6 ticks of 689 frames a row at 44100 Hz.
constexpr double row_seconds = 6.0 * 689.0 / 44100.0;

double order_start_seconds(int order) {
  int rows = 0;
  for (int o = 0; o < order; ++o) rows += (o == 7 || o == 16) ? 16 : 64;
  return rows * row_seconds;
}

TEST(SongPlayback, OrdersStartOnTimeAndTheEndMarkComesAt116Seconds) {
  SongRender render;
  std::string error;
  ASSERT_TRUE(render_builtin_song(render, nullptr, nullptr, nullptr, 0, 10000, error)) << error;
  ASSERT_GE(render.end_block, 0) << "order 20 row 51 never heard";
  const double block_seconds = static_cast<double>(render.block_frames) / render.rate;
  const double expected_end = order_start_seconds(20) + 51 * row_seconds;
  EXPECT_NEAR(expected_end, 115.77, 0.01);
  // A record holds the position at the end of its block.
  EXPECT_NEAR((render.end_block + 1) * block_seconds, expected_end, block_seconds);

  int order = -1;
  for (size_t b = 0; b < static_cast<size_t>(render.end_block); ++b) {
    const PositionRecord& record = render.records[b];
    if (record.order != order) {
      ASSERT_EQ(record.order, order + 1) << "block " << b;
      order = record.order;
      EXPECT_NEAR(b * block_seconds, order_start_seconds(order), block_seconds) << "order " << order;
    }
  }
  EXPECT_EQ(order, 20);
}

TEST(SongPlayback, TheSynthesisedMixNeverClipsAndIsLoudEnough) {
  SongRender render;
  std::string error;
  ASSERT_TRUE(render_builtin_song(render, sample_gen_callback, nullptr, nullptr, 0, 10000, error))
      << error;
  ASSERT_GE(render.end_block, 0);
  const size_t end = static_cast<size_t>(render.end_block) * render.block_frames;
  const Levels whole = measure_levels(render, 0, end);
  std::cout << "whole song to the end mark: peak " << whole.peak << " (" << to_dbfs(whole.peak / 32768.0)
            << " dBFS), RMS " << to_dbfs(whole.rms) << " dBFS (left " << to_dbfs(whole.rms_left)
            << ", right " << to_dbfs(whole.rms_right) << ")\n";
  EXPECT_EQ(whole.clamped, 0);
  EXPECT_LT(whole.peak, 32767);
  // Loud enough for a demo, with a decibel of headroom left on the peaks.
  EXPECT_LT(to_dbfs(whole.peak / 32768.0), -1.0);
  EXPECT_GT(to_dbfs(whole.rms), -22.0);
  EXPECT_LT(std::fabs(to_dbfs(whole.rms_left) - to_dbfs(whole.rms_right)), 3.0);

  // Every order is heard: no section falls silent.
  for (size_t b = 0, first = 0; b <= static_cast<size_t>(render.end_block); ++b) {
    if (b == static_cast<size_t>(render.end_block) || render.records[b].order != render.records[first].order) {
      const Levels section = measure_levels(render, first * render.block_frames, b * render.block_frames);
      EXPECT_GT(to_dbfs(section.rms), -40.0) << "order " << int(render.records[first].order);
      first = b;
    }
  }

  // The final chord has faded by the end mark: the last half second before
  // it is far below the song, so stopping there cuts nothing off.
  const size_t half_second = static_cast<size_t>(render.rate) / 2;
  const Levels tail = measure_levels(render, end - half_second, end);
  EXPECT_LT(to_dbfs(tail.rms), to_dbfs(whole.rms) - 20.0);
}

// The distorted guitars mark the mono look: they sound on every mono
// stretch and (but for the release of their last chord) nowhere else.
TEST(SongPlayback, TheGuitarsPlayExactlyOnTheMonoStretches) {
  SongRender render;
  std::string error;
  uint32_t guitars = 1u << 1 | 1u << 2;
  ASSERT_TRUE(render_builtin_song(render, sample_gen_callback, keep_instruments, &guitars, 0, 10000, error))
      << error;
  ASSERT_GE(render.end_block, 0);
  double inside = 0.0;
  double outside = 0.0;
  // Energy per stretch of eight rows, keyed by order * 8 + row / 8.
  std::vector<double> stretch(21 * 8, 0.0);
  for (int b = 0; b < render.end_block; ++b) {
    const PositionRecord& record = render.records[b];
    const Levels block = measure_levels(render, static_cast<size_t>(b) * render.block_frames,
                                        static_cast<size_t>(b + 1) * render.block_frames);
    const double energy = block.rms * block.rms;
    (use_mono_converter(record.order, record.row) ? inside : outside) += energy;
    if (record.order <= 20) stretch[record.order * 8 + record.row / 8] += energy;
  }
  std::cout << "guitar energy outside the mono stretches: " << 100.0 * outside / (inside + outside)
            << " %\n";
  EXPECT_LT(outside, 0.05 * inside) << "guitar energy outside the mono stretches";
  for (int order = 0; order <= 20; ++order) {
    for (int s = 0; s < 8; ++s) {
      if (use_mono_converter(order, s * 8)) {
        EXPECT_GT(stretch[order * 8 + s], 0.01 * inside / 64) << "order " << order << " rows " << s * 8;
      }
    }
  }
}

}  // namespace
