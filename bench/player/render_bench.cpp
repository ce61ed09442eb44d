// Offline rendering cost of a busy two-minute, 12-channel module through
// the real block renderer (ticks, mixing, conversion): CPU time per second
// of audio. The goal is at most 1 ms per second of audio on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "data/embedded_files.h"
#include <algorithm>

#include "player/audio_output.h"
#include "player/mixer.h"
#include "player/offline_render.h"
#include "player/song.h"

namespace {

constexpr int channels = 12;
constexpr int rows = 64;
constexpr int pattern_count = 16;  // 1024 rows of 6 ticks at 125 BPM: about 2 minutes
constexpr double song_seconds = pattern_count * rows * 6 * 882 / 44100.0;

// A song built in memory the way the loader leaves one: eight looping
// instruments with envelopes, and every channel busy with notes, tone
// portamento, arpeggio and volume slides.
struct BenchSong {
  std::vector<std::vector<int16_t>> data;
  std::vector<Sample> samples;
  std::vector<Instrument> instruments;
  std::vector<std::vector<PatternCell>> cells;
  std::vector<Pattern> patterns;
  Song song{};

  BenchSong() {
    const int sample_count = 8;
    data.resize(sample_count);
    samples.resize(sample_count);
    instruments.resize(sample_count);
    for (int i = 0; i < sample_count; ++i) {
      const uint32_t length = 4000 + 1500 * i;
      data[i].resize(length + 8);
      for (uint32_t p = 0; p < length; ++p) {
        data[i][p] = static_cast<int16_t>(9000 * std::sin(p * (0.05 + 0.01 * i)) +
                                          3000 * std::sin(p * 0.31));
      }
      Sample& s = samples[i];
      s.data = data[i].data();
      s.length = length;
      s.loop_start = length / 4;
      s.loop_length = length / 2;
      s.loop_kind = i % 3 == 2 ? 4 : 2;
      const uint32_t end = s.loop_start + s.loop_length;
      data[i][end] = s.loop_kind == 2 ? data[i][s.loop_start] : data[i][end - 1];
      s.volume = 48;
      s.panning = 30 * i;
      s.bits = 16;
      Instrument& ins = instruments[i];
      ins.sample_count = 1;
      ins.samples[0] = &s;
      for (int k = 1; k < max_samples_per_instrument; ++k) ins.samples[k] = &empty_sample;
      ins.volume_envelope[0] = {0, 64};
      ins.volume_envelope[1] = {10, 40};
      ins.volume_envelope[2] = {40, 30};
      ins.volume_points = 3;
      ins.volume_sustain = 1;
      ins.volume_type = 1 | 2;
      ins.fadeout = 256;
    }
    cells.resize(pattern_count);
    patterns.resize(pattern_count);
    for (int p = 0; p < pattern_count; ++p) {
      cells[p].assign(rows * channels, PatternCell{});
      for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < channels; ++c) {
          PatternCell& cell = cells[p][r * channels + c];
          if ((r + c) % 4 == 0) {
            cell.note = static_cast<uint8_t>(30 + (r * 7 + c * 5 + p * 3) % 40);
            cell.instrument = static_cast<uint8_t>(1 + (c + p) % 8);
          } else if ((r + c) % 4 == 2) {
            cell.volume = 0x62;
          }
          if (c % 3 == 1 && (r + c) % 4 == 0) {
            cell.effect = 0;
            cell.parameter = 0x37;
          }
          if (c % 5 == 3 && (r + c) % 8 == 4) {
            cell.note = static_cast<uint8_t>(40 + r % 12);
            cell.effect = 3;
            cell.parameter = 6;
          }
          if ((r + c) % 16 == 12) cell.note = key_off_note;
        }
      }
      patterns[p] = {rows, cells[p].data()};
    }
    song.patterns = patterns.data();
    song.instruments = instruments.data();
    song.song_length = pattern_count;
    song.channel_count = channels;
    song.referenced_patterns = pattern_count;
    song.pattern_slots = pattern_count;
    song.instrument_count = sample_count;
    song.flags = 1;
    song.default_speed = 6;
    song.default_bpm = 125;
    for (int o = 0; o < pattern_count; ++o) song.orders[o] = static_cast<uint8_t>(o);
    song.initial_global_volume = 64;
    song.tick_routine = nullptr;  // the renderer then calls the sequencer itself
  }
};

bool discard(void* context, const int16_t* frames, int count) {
  auto* sink = static_cast<int64_t*>(context);
  *sink += frames[0] + frames[2 * count - 1];
  return true;
}

void BM_RenderTwoMinuteSong(benchmark::State& state) {
  set_file_callbacks(file_open, file_close, file_read, file_seek, file_tell);
  audio_use_manual_device();
  audio_open(44100);
  BenchSong bench;
  const auto frames = static_cast<uint64_t>(song_seconds * 44100);
  int64_t sink = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(render_offline(&bench.song, frames, false, discard, &sink));
  }
  benchmark::DoNotOptimize(sink);
  audio_close();
  // Seconds of CPU per second of audio (shown with an SI prefix: "m" = ms).
  state.counters["cpu_per_audio_second"] = benchmark::Counter(
      song_seconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RenderTwoMinuteSong)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The mixer alone: `voices` looping voices at constant gain over one block,
// the inner loop the render spends its time in.
void BM_MixBlock(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  mixer_setup(44100);
  std::vector<int16_t> data(20008);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<int16_t>((i * 7919) % 20000 - 10000);
  Sample s{};
  s.data = data.data();
  s.length = 20000;
  s.loop_start = 1000;
  s.loop_length = 19000;
  s.loop_kind = 2;
  for (int v = 0; v < voices; ++v) {
    MixerVoice& voice = mixer_voices[v];
    voice.sample = &s;
    voice.step = (uint64_t{1} << 32) / 3 + static_cast<uint64_t>(v) * 12345678;
    voice.direction = voice_forward;
    voice.target_first = voice.ramp_target_first = 40 + v;
    voice.target_second = voice.ramp_target_second = 80 - v;
    voice.current_first = 256 * voice.target_first;
    voice.current_second = 256 * voice.target_second;
  }
  std::vector<float> out(2 * 884);
  for (auto _ : state) {
    std::fill(out.begin(), out.end(), 0.0f);
    mix_voices(out.data(), 884);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 884 * voices);
}
BENCHMARK(BM_MixBlock)->Arg(1)->Arg(12)->Arg(24);

}  // namespace
