#include "synth/oscillator.h"

#include <cmath>
#include <type_traits>

int32_t sine_table[sine_table_size];
int32_t noise_table[noise_table_size];
thread_local int32_t noise_index = 0;

namespace {

bool waveform_tables_built = false;

// A float-to-int conversion that cannot leave the int range: a start phase
// is only meaningful near 0..1 cycles, but no value may make it undefined.
int32_t saturate_to_int(double value) {
  if (!(value > -2147483648.0)) return value != value ? 0 : INT32_MIN;
  if (value >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(value);
}

}  // namespace

void build_waveform_tables() {
  if (waveform_tables_built) return;
  for (int i = 0; i < sine_table_size; ++i) {
    sine_table[i] = static_cast<int32_t>(std::sin(2 * i * 0.003067961576171875) * 65536.0);
  }
  uint32_t state = 1;
  for (int j = 0; j < noise_table_size; ++j) {
    state = state * 214013u + 2531011u;
    int32_t r = static_cast<int32_t>((state >> 16) & 0x7FFF);
    noise_table[j] = static_cast<int32_t>(r * 4.0 - 65536.0);
  }
  noise_index = 0;
  waveform_tables_built = true;
}

void synth_reset_shared_state() {
  build_waveform_tables();
  noise_index = 0;
}

namespace {

// Products are formed in 64 bits: with amplitude factors above 1.0 (volume
// modulation) or a noise amplitude above half scale a 32-bit product would
// overflow; wherever it would not, the result is the same.
template <int Wave>
inline int32_t wave_value(int32_t p, int32_t a, int32_t width, int32_t& noise) {
  if constexpr (Wave == wave_sine) {
    // The index is taken modulo one cycle: a start phase of a whole cycle
    // or more (or below 0) must not read past the table.
    int32_t i = (p >> 14) & 1023;
    int32_t f = p & 0x3FFF;
    int32_t s = (sine_table[i] * (0x4000 - f) + sine_table[i + 1] * f) >> 16;
    return static_cast<int32_t>((static_cast<int64_t>(s) * a) >> 14);
  } else if constexpr (Wave == wave_triangle) {
    int64_t v;
    if (p < (1 << 22)) {
      v = 4 * static_cast<int64_t>(p);
    } else if (p < 3 * (1 << 22)) {
      v = 4 * (static_cast<int64_t>(1 << 23) - p);
    } else {
      v = 4 * static_cast<int64_t>(p) - (1 << 26);
    }
    return static_cast<int32_t>(((v >> 12) * a) >> 12);
  } else if constexpr (Wave == wave_saw) {
    return static_cast<int32_t>((((2 * static_cast<int64_t>(p) - (1 << 24)) >> 10) * a) >> 14);
  } else if constexpr (Wave == wave_pulse) {
    return p < width ? a : -a;
  } else if constexpr (Wave == wave_noise) {
    int32_t value = static_cast<int32_t>((static_cast<int64_t>(noise_table[noise]) * a) >> 16);
    noise = (noise + 1) & (noise_table_size - 1);
    return value;
  } else {
    return 0;
  }
}

// Calls f with the wave number as a compile-time constant, so that each
// eight-sample loop is compiled for one waveform.
template <typename F>
inline void with_wave(int wave, F&& f) {
  switch (wave) {
    case wave_sine: f(std::integral_constant<int, wave_sine>{}); break;
    case wave_triangle: f(std::integral_constant<int, wave_triangle>{}); break;
    case wave_saw: f(std::integral_constant<int, wave_saw>{}); break;
    case wave_pulse: f(std::integral_constant<int, wave_pulse>{}); break;
    case wave_noise: f(std::integral_constant<int, wave_noise>{}); break;
    default: f(std::integral_constant<int, wave_silence>{}); break;
  }
}

}  // namespace

int32_t waveform(int wave, int32_t p, int32_t a, int32_t width) {
  int32_t value = 0;
  with_wave(wave, [&](auto w) { value = wave_value<decltype(w)::value>(p, a, width, noise_index); });
  return value;
}

Oscillator::Oscillator(int sample_rate) : sample_rate_(sample_rate) {
  build_waveform_tables();
  recompute_increments();
}

void Oscillator::recompute_increments() {
  increment_ = base_increment_ =
      saturate_to_int(note_freq_ * ratio_ * 16777216.0 / sample_rate_);
}

void Oscillator::set_ratio(float ratio) {
  ratio_ = ratio;
  recompute_increments();
}

void Oscillator::set_note_freq(float note_freq) {
  note_freq_ = note_freq;
  recompute_increments();
}

void Oscillator::set_pulse_width(float pulse_width) {
  pulse_width_ = pulse_width;
  // The remainder by 2^24 - 1, not 2^24: a width of 1.0 gives 1.
  base_width_ = width_ = saturate_to_int(pulse_width * 16777216.0) % 16777215;
}

void Oscillator::set_phase_offset(float phase_offset) {
  phase_ += saturate_to_int((static_cast<double>(phase_offset) - phase_offset_) * 16777216.0);
  phase_offset_ = phase_offset;
}

void Oscillator::start() {
  // Not reduced modulo a cycle: the first advance brings it into range.
  phase_ = saturate_to_int(phase_offset_ * 16777216.0);
  env_value_ = envelope_.advance(0);
  recompute_increments();
}

void Oscillator::render8(int32_t* out) {
  int32_t next = envelope_.advance(8);
  int32_t a = scaled(env_value_);
  int32_t a_end = scaled(next);
  int32_t s = (a_end - a) >> 3;
  env_value_ = next;
  // Locals, not members: the output could alias them as far as the
  // compiler knows, and would make it reload them at every sample.
  const int32_t increment = increment_, width = width_;
  int32_t noise = noise_index;
  with_wave(wave_, [&](auto w) {
    constexpr int wave = decltype(w)::value;
    int32_t phase = phase_;
    for (int i = 0; i < 8; ++i, a += s) {
      out[i] = wave_value<wave>(phase, a, width, noise);
      // Noise leaves the phase where it is.
      if constexpr (wave != wave_noise) phase = wrap_phase(static_cast<int64_t>(phase) + increment);
    }
    phase_ = phase;
  });
  noise_index = noise;
}

void Oscillator::render8_pm(int32_t* out, const int32_t* modulator, int32_t depth) {
  int32_t next = envelope_.advance(8);
  int32_t a = scaled(env_value_);
  int32_t a_end = scaled(next);
  int32_t s = (a_end - a + 4) >> 3;
  env_value_ = next;
  // The offset moves the read position only and is taken out again, so the
  // carrier keeps its frequency. The phase advances before the read here.
  // Unsigned arithmetic wraps like the 24-bit accumulator it feeds.
  uint32_t phase = static_cast<uint32_t>(phase_);
  const uint32_t increment = static_cast<uint32_t>(increment_);
  const int32_t width = width_;
  int32_t noise = noise_index;
  with_wave(wave_, [&](auto w) {
    constexpr int wave = decltype(w)::value;
    for (int i = 0; i < 8; ++i, a += s) {
      uint32_t d = static_cast<uint32_t>(modulator[i]) * static_cast<uint32_t>(depth);
      int32_t q = static_cast<int32_t>((increment + phase + d) & 0xFFFFFF);
      out[i] = wave_value<wave>(q, a, width, noise);
      phase = static_cast<uint32_t>(q) - d;
    }
  });
  noise_index = noise;
  phase_ = static_cast<int32_t>(phase & 0xFFFFFF);
}

int32_t Oscillator::tick(int32_t offset) {
  int32_t a = scaled(env_value_);
  uint32_t q = (static_cast<uint32_t>(offset) + static_cast<uint32_t>(phase_)) & 0xFFFFFF;
  int32_t result = waveform(wave_, static_cast<int32_t>(q), a, width_);
  phase_ = static_cast<int32_t>(
      (static_cast<uint32_t>(increment_) - static_cast<uint32_t>(offset) + q) & 0xFFFFFF);
  env_value_ = envelope_.advance(1);
  return result;
}

Lfo::Lfo(int sample_rate) : sample_rate_(sample_rate) { build_waveform_tables(); }

void Lfo::set_frequency(float frequency) {
  increment_ = saturate_to_int(frequency * 16777216.0 / sample_rate_);
}

void Lfo::set_volume(float volume) { amplitude_ = saturate_to_int(volume * 65536.0); }

int32_t Lfo::step(int n) {
  phase_ = wrap_phase(static_cast<int64_t>(n) * increment_ + phase_);
  if (wave_ != wave_sine && wave_ != wave_triangle && wave_ != wave_saw) return 0;
  return waveform(wave_, phase_, amplitude_, 0);
}
