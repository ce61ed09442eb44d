// The engine's resonant filter: a 12 dB (one biquad) or 24 dB (two biquads)
// per octave low-pass, or its complementary high-pass, with a cutoff that
// follows the note, the filter envelope and the LFOs. It also applies the
// output gain and clamps to the output limit, so its output is the engine's.
// Coefficients are computed in double precision from a tangent table; the
// state is held in floats.
#pragma once

#include <cstdint>

#include "synth/envelope.h"

constexpr int tan_table_size = 512;
constexpr int cutoff_table_size = 258;
// Highest filter envelope value the cutoff tables cover (six octaves per 65536).
constexpr int32_t max_cutoff_envelope = 66047;

extern float tan_table[tan_table_size];
extern float cutoff_fine_table[cutoff_table_size];
extern float cutoff_coarse_table[cutoff_table_size];

class ResonantFilter {
 public:
  explicit ResonantFilter(int sample_rate);
  virtual ~ResonantFilter() = default;

  virtual void set_params(float cutoff, float resonance);
  virtual void process_lowpass(const int32_t* in, int32_t* out, int n);
  virtual void process8_lowpass(const int32_t* in, int32_t* out);
  virtual void process_highpass(const int32_t* in, int32_t* out, int n);
  virtual void set_gain(float gain) { gain_ = gain; }
  virtual void set_limit(float limit) { limit_ = limit; }

  float gain() const { return gain_; }
  float limit() const { return limit_; }

 protected:
  // tan(pi x cutoff / rate) from the table, stored as 2t and k = 1 / (2t).
  void prewarp(float cutoff);
  // trunc(limit): outputs are truncated toward zero and clamped to +-this.
  float output_bound() const;
  static int32_t to_output(float y, float bound) {
    if (y > bound) return static_cast<int32_t>(bound);
    if (y < -bound) return static_cast<int32_t>(-bound);
    if (y != y) return 0;
    return static_cast<int32_t>(y);
  }

  // Coefficients depend only on these: a chunk with the same ones as the
  // last (a filter envelope at rest, no LFO) keeps them as they are.
  bool same_params(float cutoff, float resonance) {
    if (have_params_ && cutoff == last_cutoff_ && resonance == last_resonance_ &&
        gain_ == last_gain_) {
      return true;
    }
    have_params_ = true;
    last_cutoff_ = cutoff;
    last_resonance_ = resonance;
    last_gain_ = gain_;
    return false;
  }

  int sample_rate_;
  bool have_params_ = false;
  float last_cutoff_ = 0.0f, last_resonance_ = 0.0f, last_gain_ = 0.0f;
  double two_tan_ = 0.0;
  double k_ = 0.0;
  float gain_ = 0.2f;
  float limit_ = 32000.0f;
};

// Biquad coefficients of the bilinear low-pass 1 / (s^2 + s / q + 1) for the
// prewarped k; b0 carries the gain.
struct BiquadCoefficients {
  double g, a1, a2;
};
BiquadCoefficients biquad_coefficients(double k, double q);

class TwoPoleFilter : public ResonantFilter {
 public:
  using ResonantFilter::ResonantFilter;
  void set_params(float cutoff, float resonance) override;
  void process_lowpass(const int32_t* in, int32_t* out, int n) override;
  void process8_lowpass(const int32_t* in, int32_t* out) override;
  void process_highpass(const int32_t* in, int32_t* out, int n) override;

  float b0() const { return b0_; }
  float a1() const { return a1_; }
  float a2() const { return a2_; }

 private:
  float lowpass(int32_t x);

  float w1_ = 0.0f, w2_ = 0.0f;
  float b0_ = 0.0f, a1_ = 0.0f, a2_ = 0.0f;
};

class FourPoleFilter : public ResonantFilter {
 public:
  using ResonantFilter::ResonantFilter;
  void set_params(float cutoff, float resonance) override;
  void process_lowpass(const int32_t* in, int32_t* out, int n) override;
  void process8_lowpass(const int32_t* in, int32_t* out) override;
  void process_highpass(const int32_t* in, int32_t* out, int n) override;

 private:
  float lowpass(int32_t x);

  float w1_ = 0.0f, w2_ = 0.0f, u1_ = 0.0f, u2_ = 0.0f;
  float b0_ = 0.0f, a1_ = 0.0f, a2_ = 0.0f, c1_ = 0.0f, c2_ = 0.0f;  // c: stage two
};

class FilterUnit {
 public:
  static constexpr int highpass_mode = 1;

  explicit FilterUnit(int sample_rate);

  void set_cutoff(float cutoff);
  void set_resonance(float resonance) { resonance_ = resonance; }
  void set_mode(int mode) { mode_ = mode; }
  void set_poles(int poles);
  void set_key_follow(bool key_follow);
  void set_note_freq(float note_freq);
  // Follows the filter envelope: once per chunk of up to eight samples.
  void update_cutoff();
  void process(const int32_t* in, int32_t* out, int n);
  void process8(const int32_t* in, int32_t* out);

  Envelope& envelope() { return envelope_; }
  ResonantFilter& active() { return *active_; }
  TwoPoleFilter& two_pole() { return two_pole_; }
  FourPoleFilter& four_pole() { return four_pole_; }
  int poles() const { return poles_; }
  int mode() const { return mode_; }
  bool key_follow() const { return key_follow_; }
  float resonance() const { return resonance_; }
  float cutoff_set() const { return cutoff_set_; }
  float cutoff_tracked() const { return cutoff_tracked_; }
  float cutoff_now() const { return cutoff_now_; }
  void set_cutoff_now(float cutoff) { cutoff_now_ = cutoff; }
  // The cutoff last handed to the active filter, after envelope and clamps.
  float applied_cutoff() const { return applied_cutoff_; }

 private:
  void retrack();
  float max_cutoff() const { return 0.49f * sample_rate_; }

  TwoPoleFilter two_pole_;
  FourPoleFilter four_pole_;
  ResonantFilter* active_;
  int poles_ = 2;
  bool key_follow_ = false;
  int sample_rate_;
  float cutoff_now_;
  float resonance_ = 1.0f;
  float cutoff_tracked_;
  float cutoff_set_;
  float note_freq_ = 261.6255798339844f;
  Envelope envelope_;
  int mode_ = 0;
  float applied_cutoff_ = 0.0f;
};
