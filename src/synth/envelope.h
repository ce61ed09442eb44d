// Attack-decay-sustain-release generator in integer fixed point: a 24-bit
// position within the linear segments, 16.16 sustain and gain, and for the
// exponential curve a level in which 2^28 is full scale.
#pragma once

#include <cstdint>

class Envelope {
 public:
  enum State : int32_t { attack = 0, decay = 1, sustain = 2, release = 3, finished = 4 };

  static constexpr int32_t segment = 1 << 24;  // position of a whole segment
  static constexpr int32_t exponential_curve = 1;

  // Steps are fractions of a segment per sample; sustain and gain are
  // levels (1.0 = full); the coefficients are per-sample factors of the
  // exponential decay and release.
  void configure(float attack_step, float decay_step, float sustain, float release_step,
                 float gain, float decay_coef, float release_coef);
  void set_curve(int curve) { curve_ = curve; }
  void trigger();
  void begin_release();
  // Moves on by n >= 0 samples and returns the output after the move
  // (16.16: full scale is the gain). advance(0) reads the current value.
  int32_t advance(int n);

  State state() const { return state_; }
  int32_t level() const { return level_; }
  int32_t position() const { return position_; }
  int32_t attack_step() const { return attack_step_; }
  int32_t decay_step() const { return decay_step_; }
  int32_t release_step() const { return release_step_; }
  int32_t sustain_level() const { return sustain_level_; }
  int32_t gain() const { return gain_; }
  int curve() const { return curve_; }

 private:
  int32_t advance_linear(int n);
  // Moves the attack on by n samples; true when it is over, the decay
  // begun from full scale (both curves share this).
  bool attack_ends(int n) {
    position_ += attack_step_ * n;
    if (position_ <= segment) return false;
    position_ = 0;
    release_start_ = gain_;
    state_ = decay;
    return true;
  }
  int32_t advance_exponential(int n);
  // Output forms, scaled by the gain. The products are formed in 64 bits so
  // that gains of 2.0 and more cannot overflow; below that the result is
  // the same as in 32 bits.
  int32_t scale(int32_t x, int shift) const {
    return static_cast<int32_t>((static_cast<int64_t>(x) * gain_) >> shift);
  }
  int32_t segment_value(int32_t p) const { return scale(p >> 10, 14); }
  int32_t sustain_value() const { return scale(sustain_level_ >> 2, 14); }
  int32_t level_value() const { return scale(level_ >> 14, 14); }
  double coefficient_power(float coef, float coef8, int n) const;

  int32_t attack_step_ = segment;
  int32_t decay_step_ = segment;
  int32_t sustain_level_ = 65536;
  int32_t release_step_ = segment;
  int32_t gain_ = 65536;
  float decay_coef_ = 0.0f;
  float release_coef_ = 0.0f;
  float decay_coef8_ = 0.0f;
  float release_coef8_ = 0.0f;
  int32_t level_ = 0;
  int32_t position_ = 0;
  State state_ = attack;
  int32_t release_start_ = 0;
  int curve_ = 0;
};

// Inline: every chunk of eight samples moves five envelopes.
inline int32_t Envelope::advance(int n) {
  if (state_ == finished) return 0;
  return curve_ == exponential_curve ? advance_exponential(n) : advance_linear(n);
}

inline int32_t Envelope::advance_linear(int n) {
  switch (state_) {
    case attack:
      if (attack_ends(n)) return gain_;
      return segment_value(position_);
    case decay:
      position_ += decay_step_ * n;
      if (position_ > segment) {
        position_ = 0;
        state_ = sustain_level_ < 1 ? finished : sustain;
        return sustain_value();
      }
      // A straight line from the gain down to the sustain value.
      return scale((((sustain_level_ >> 4) * (position_ >> 12)) - position_ + segment) >> 12, 12);
    case sustain:
      return sustain_value();
    case release:
      position_ += release_step_ * n;
      if (position_ > segment) {
        state_ = finished;
        return 0;
      }
      return static_cast<int32_t>((static_cast<int64_t>((segment - position_) >> 10) * release_start_) >> 14);
    case finished:
      break;
  }
  return 0;
}
