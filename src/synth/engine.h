// One-voice subtractive synthesiser: three oscillators (osc1 may
// phase-modulate osc2 and osc3 and may be left out of the mix), a resonant
// filter with its envelope, a modulation envelope and two LFOs routed by
// bit sets. It renders in chunks of eight samples and updates the
// modulation once per group of two chunks.
#pragma once

#include <cstdint>

#include "synth/envelope.h"
#include "synth/filter.h"
#include "synth/oscillator.h"

constexpr int pitch_table_size = 2048;
extern int32_t pitch_env_table[pitch_table_size];  // 2^(i/512), 2.14 fixed point
extern int32_t pitch_lfo_table[pitch_table_size];  // 2^((i - 1024)/4096), 2.14

// Destinations of an LFO.
namespace lfo_target {
constexpr uint32_t freq1 = 0x1, pwidth1 = 0x2, volume1 = 0x4;
constexpr uint32_t freq2 = 0x10, pwidth2 = 0x20, volume2 = 0x40;
constexpr uint32_t freq3 = 0x100, pwidth3 = 0x200, volume3 = 0x400;
constexpr uint32_t filter = 0x10000, fm1 = 0x40000, fm2 = 0x80000;
}  // namespace lfo_target

// Destinations of envelope1 (a layout of its own).
namespace env1_target {
constexpr uint32_t freq1 = 0x1, freq2 = 0x2, freq3 = 0x4;
constexpr uint32_t pwidth1 = 0x8, pwidth2 = 0x10, pwidth3 = 0x20;
constexpr uint32_t resonance = 0x40;
}  // namespace env1_target

class SynthEngine {
 public:
  explicit SynthEngine(int sample_rate);

  Oscillator& osc1() { return osc1_; }
  Oscillator& osc2() { return osc2_; }
  Oscillator& osc3() { return osc3_; }
  Oscillator& osc(int k) { return k == 0 ? osc1_ : k == 1 ? osc2_ : osc3_; }
  FilterUnit& filter() { return filter_; }
  Envelope& envelope1() { return envelope1_; }
  Lfo& lfo1() { return lfo1_; }
  Lfo& lfo2() { return lfo2_; }

  void set_fm_depth2(float depth) { fm_depth2_ = depth; }
  void set_fm_depth3(float depth) { fm_depth3_ = depth; }
  void set_mute(bool mute) { mute_ = mute; }
  void set_env1_targets(uint32_t targets) { env1_targets_ = targets; }
  void set_lfo1_targets(uint32_t targets) { lfo1_targets_ = targets; }
  void set_lfo2_targets(uint32_t targets) { lfo2_targets_ = targets; }

  void set_gain(float gain) { gain_ = gain * 0.5f; }
  void set_output_limit(float limit) { output_limit_ = limit * 32700.0f; }
  void set_note_frequency(float frequency);
  void note_on();
  void note_off();
  // n samples, clamped to +-trunc(output limit). A note may be split into
  // any number of calls; the 16-sample grouping restarts at every call.
  void render(int32_t* out, int n);

  // render() in steps, so that two engines can share the filter's pass:
  // begin_render, then mix_window (the oscillators and modulation of the
  // next window of samples; false once all n are mixed) and filter_window,
  // or filter_windows_together for two engines, after each window.
  void begin_render(int32_t* out, int n);
  bool mix_window();
  void filter_window();
  // Whether the render begun last still has samples to mix.
  bool mixing() const { return pass_.mixing; }
  // Both engines' mixed windows, their filters' recursions interleaved; each
  // gives the samples filter_window would.
  friend void filter_windows_together(SynthEngine& a, SynthEngine& b);

  float gain() const { return gain_; }
  float output_limit() const { return output_limit_; }
  bool mute() const { return mute_; }
  float fm_depth2() const { return fm_depth2_; }
  float fm_depth3() const { return fm_depth3_; }
  uint32_t env1_targets() const { return env1_targets_; }
  uint32_t lfo1_targets() const { return lfo1_targets_; }
  uint32_t lfo2_targets() const { return lfo2_targets_; }

 private:
  // Which modulations the patch routes (fixed during a render), and the
  // phase modulation depths of oscillators 2 and 3 for one block.
  struct Routes {
    bool pitch, width, volume, cutoff_lfo, phase;
    int32_t depth2, depth3;
  };
  struct Depths {
    int32_t second, third;
  };
  Routes routes() const;
  Depths modulate(const Routes& r, int32_t e1, int32_t l1, int32_t l2, float base_resonance);
  int render_chunk(int32_t* out, int left, bool phase_mod, Depths d);

  Oscillator osc1_, osc2_, osc3_;
  FilterUnit filter_;
  Envelope envelope1_;
  uint32_t env1_targets_ = 0;
  Lfo lfo1_, lfo2_;
  uint32_t lfo1_targets_ = 0, lfo2_targets_ = 0;
  float fm_depth2_ = 0.0f, fm_depth3_ = 0.0f;
  bool mute_ = false;
  float gain_ = 0.2f;
  // The sample-generation path always sets the limit; until then it is the
  // same full 16-bit-safe clamp.
  float output_limit_ = 32700.0f;
  int sample_rate_;
  // A render in progress.
  struct RenderPass {
    Routes routes{};
    float base_resonance = 0.0f;
    int32_t e1 = 0, l1 = 0, l2 = 0;
    int32_t* out = nullptr;
    int n = 0, pos = 0;
    int window_start = 0, chunks = 0;  // the window mixed and not yet filtered
    bool mixing = false;
  };
  // Chunks mixed and waiting for the filter (64 chunks: 512 samples).
  static constexpr int window_chunks = 64;
  RenderPass pass_;
  ChunkCoefficients chunk_coefficients_[window_chunks] = {};
};
