// The synthesiser's sound sources and slow modulators: 24-bit phase
// accumulators (one cycle = 2^24) over integer waveforms. The sine table and
// the noise table are shared by every oscillator of every engine, and so is
// the noise read position, which carries from one rendered note to the next.
// The position is one per thread, so that notes rendered side by side each
// read on from where they were told to start.
#pragma once

#include <cstdint>

#include "synth/envelope.h"

constexpr int sine_table_size = 1025;
constexpr int noise_table_size = 131072;

extern int32_t sine_table[sine_table_size];    // one cycle of 1024 steps + closing entry, x 65536
extern int32_t noise_table[noise_table_size];  // multiples of 4 from -65536 to 65532
extern thread_local int32_t noise_index;       // 17-bit read position into noise_table

// Builds the shared waveform tables if they are not built yet.
void build_waveform_tables();
// Puts the shared noise read position back to its start, so that a sequence
// of notes sounds the same as the first time it was rendered.
void synth_reset_shared_state();

enum Wave : int32_t { wave_silence = 0, wave_sine = 1, wave_triangle = 2, wave_saw = 3, wave_pulse = 4, wave_noise = 5 };

// Keeps the low 24 bits: the phase modulo one cycle, as a non-negative number.
inline int32_t wrap_phase(int64_t phase) { return static_cast<int32_t>(phase & 0xFFFFFF); }

// The value of `wave` at phase p with amplitude a; a full-scale value is +-a.
// The pulse compares with `width`; noise reads (and advances) the shared
// noise position and ignores p. Unknown wave numbers are silent.
int32_t waveform(int wave, int32_t p, int32_t a, int32_t width);

class Oscillator {
 public:
  explicit Oscillator(int sample_rate);

  void set_wave(int wave) { wave_ = wave; }
  void set_ratio(float ratio);
  void set_note_freq(float note_freq);
  void set_pulse_width(float pulse_width);
  void set_phase_offset(float phase_offset);

  // Note-on: restarts the phase at the offset and removes any modulation.
  void start();
  void render8(int32_t* out);
  // Eight samples whose read position is moved by modulator[i] x depth.
  void render8_pm(int32_t* out, const int32_t* modulator, int32_t depth);
  // One sample read at the phase plus offset.
  int32_t tick(int32_t offset);

  Envelope& envelope() { return envelope_; }
  const Envelope& envelope() const { return envelope_; }

  int wave() const { return wave_; }
  float ratio() const { return ratio_; }
  float note_freq() const { return note_freq_; }
  int32_t phase() const { return phase_; }
  int32_t increment() const { return increment_; }
  int32_t base_increment() const { return base_increment_; }
  int32_t base_width() const { return base_width_; }
  int32_t width() const { return width_; }
  int32_t amp_mod() const { return amp_mod_; }
  int32_t env_value() const { return env_value_; }

  // The engine's modulation.
  void set_increment(int32_t increment) { increment_ = increment; }
  void set_width(int32_t width) { width_ = width; }
  void set_amp_mod(int32_t amp_mod) { amp_mod_ = amp_mod; }

 private:
  void recompute_increments();
  // Amplitude factor (0x4000 = 1.0) times an envelope output.
  int32_t scaled(int32_t env) const {
    return static_cast<int32_t>((static_cast<int64_t>(amp_mod_) * env) >> 14);
  }

  int sample_rate_;
  int wave_ = wave_sine;
  float ratio_ = 1.0f;
  float note_freq_ = 1.0f;
  float phase_offset_ = 0.0f;
  float pulse_width_ = 0.5f;
  int32_t phase_ = 0;
  int32_t increment_ = 0;
  int32_t base_increment_ = 0;
  int32_t base_width_ = 1 << 23;
  int32_t width_ = 1 << 23;
  int32_t amp_mod_ = 0x4000;
  int32_t env_value_ = 0;
  Envelope envelope_;
};

class Lfo {
 public:
  explicit Lfo(int sample_rate);

  void set_wave(int wave) { wave_ = wave; }
  void set_frequency(float frequency);
  void set_volume(float volume);
  void reset() { phase_ = 0; }
  // Moves on by n samples and returns the value there; full scale is
  // +-(65536 x volume). Only sine, triangle and saw sound; other waves give 0.
  int32_t step(int n);

  int wave() const { return wave_; }
  int32_t increment() const { return increment_; }
  int32_t amplitude() const { return amplitude_; }
  int32_t phase() const { return phase_; }

 private:
  int wave_ = wave_triangle;
  int32_t increment_ = 1;
  int32_t amplitude_ = 0;
  int32_t phase_ = 0;
  int sample_rate_;
};
