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

// The coefficients a chunk of samples is filtered with (c1, c2: the second
// section of four poles), taken when they are set, so that the filter's
// recursion can later run over many chunks in one go. Working out the
// coefficients of the next chunks does not wait on the recursion, and the
// processor overlaps the two.
struct ChunkCoefficients {
  float b0, a1, a2, c1, c2;
  int32_t length;
};

class ResonantFilter {
 public:
  explicit ResonantFilter(int sample_rate);
  virtual ~ResonantFilter() = default;

  virtual void set_params(float cutoff, float resonance);
  // The current coefficients, for the next `length` samples.
  virtual ChunkCoefficients coefficients(int length) const;
  // The chunks laid end to end from `in` to `out` (which may be `in`), each
  // with its coefficients; the same as processing them one at a time.
  void process_chunks(const ChunkCoefficients* chunks, int count, const int32_t* in, int32_t* out,
                      bool highpass);
  void process_lowpass(const int32_t* in, int32_t* out, int n);
  void process8_lowpass(const int32_t* in, int32_t* out);
  void process_highpass(const int32_t* in, int32_t* out, int n);
  virtual void set_gain(float gain) { gain_ = gain; }
  virtual void set_limit(float limit) { limit_ = limit; }

  float gain() const { return gain_; }
  float limit() const { return limit_; }
  // trunc(limit): outputs are truncated toward zero and clamped to +-this.
  float output_bound() const;
  // Biquad sections in series (0: a filter that leaves its output alone),
  // and their state: w1, w2 of each section in turn.
  int sections() const { return sections_; }
  float* state() { return state_; }

 protected:
  ResonantFilter(int sample_rate, int sections);
  // tan(pi x cutoff / rate) from the table, stored as 2t and k = 1 / (2t).
  void prewarp(float cutoff);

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
  int sections_ = 0;
  float state_[4] = {};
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
  explicit TwoPoleFilter(int sample_rate) : ResonantFilter(sample_rate, 1) {}
  void set_params(float cutoff, float resonance) override;
  ChunkCoefficients coefficients(int length) const override;

  float b0() const { return b0_; }
  float a1() const { return a1_; }
  float a2() const { return a2_; }

 private:
  float b0_ = 0.0f, a1_ = 0.0f, a2_ = 0.0f;
};

class FourPoleFilter : public ResonantFilter {
 public:
  explicit FourPoleFilter(int sample_rate) : ResonantFilter(sample_rate, 2) {}
  void set_params(float cutoff, float resonance) override;
  ChunkCoefficients coefficients(int length) const override;

 private:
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
  // Chunks whose coefficients were taken from active() as they were set.
  void process_chunks(const ChunkCoefficients* chunks, int count, const int32_t* in, int32_t* out);
  // The same for two units at once, each on its own chunks in place: the
  // recursions of two notes interleave, and each runs as it would alone.
  friend void process_chunks_together(FilterUnit& a, const ChunkCoefficients* a_chunks,
                                      int a_count, int32_t* a_samples, FilterUnit& b,
                                      const ChunkCoefficients* b_chunks, int b_count,
                                      int32_t* b_samples);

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
