#include "synth/envelope.h"

#include <cmath>

namespace {

// A step is capped just above one segment per sample, so that such a
// segment is over after its first sample: larger steps would mean nothing
// more and would let position + step x n leave 32 bits. A step that is not
// a positive number never moves, so it is read as zero.
int32_t step_from_fraction(float fraction) {
  double step = fraction * 16777216.0;
  if (!(step > 0.0)) return 0;
  if (step > Envelope::segment + 1.0) return Envelope::segment + 1;
  return static_cast<int32_t>(step);
}

// A 16.16 level held inside +-`bound` (and 0 for not-a-number): the
// conversion must stay defined for any value. Sustain levels are held below
// 8.0, where the exponential target (level << 12) still fits 32 bits; gains
// below 32768. Both are far outside what the envelope is made for (sustain
// 0 to 1, gains below 2.0), so nothing within that changes.
int32_t level_from(float value, double bound) {
  double level = value * 65536.0;
  if (level != level) return 0;
  if (level > bound) return static_cast<int32_t>(bound);
  if (level < -bound) return static_cast<int32_t>(-bound);
  return static_cast<int32_t>(level);
}

}  // namespace

void Envelope::configure(float attack_step, float decay_step, float sustain, float release_step,
                         float gain, float decay_coef, float release_coef) {
  attack_step_ = step_from_fraction(attack_step);
  decay_step_ = step_from_fraction(decay_step);
  sustain_level_ = level_from(sustain, (1 << 19) - 1);
  release_step_ = step_from_fraction(release_step);
  gain_ = level_from(gain, 32767.0 * 65536.0);
  decay_coef_ = decay_coef;
  release_coef_ = release_coef;
  decay_coef8_ = static_cast<float>(std::pow(static_cast<double>(decay_coef), 8.0));
  release_coef8_ = static_cast<float>(std::pow(static_cast<double>(release_coef), 8.0));
}

void Envelope::trigger() {
  position_ = 0;
  state_ = attack;
  release_start_ = 0;
}

void Envelope::begin_release() {
  if (state_ != attack && state_ != decay && state_ != sustain) return;
  release_start_ = advance(0);
  state_ = release;
  position_ = 0;
}

// The per-sample factor raised to n: the stored powers for the chunk sizes
// the engine uses, a power on the spot for any other n (exactly 1 for n = 0,
// so advance(0) leaves the level where it is).
double Envelope::coefficient_power(float coef, float coef8, int n) const {
  if (n == 1) return coef;
  if (n == 8) return coef8;
  return std::pow(static_cast<double>(coef), n);
}

int32_t Envelope::advance_exponential(int n) {
  switch (state_) {
    case attack:
      // When the attack ends, the level keeps the previous step's value,
      // just under full scale: the decay starts from there.
      if (attack_ends(n)) return gain_;
      level_ = position_ << 4;
      return segment_value(position_);
    case decay: {
      int32_t target = sustain_level_ << 12;
      int32_t distance = level_ - target;
      if (distance < (1 << 19)) {
        // The last 1/512 of full scale goes in a straight line.
        level_ -= n << 13;
        if (level_ <= target) {
          level_ = target;
          state_ = sustain;
        }
        return level_value();
      }
      level_ = target +
               static_cast<int32_t>(distance * coefficient_power(decay_coef_, decay_coef8_, n));
      return level_value();
    }
    case sustain:
      return sustain_value();
    case release:
      level_ = static_cast<int32_t>(level_ * coefficient_power(release_coef_, release_coef8_, n));
      if (level_ <= (1 << 20)) {
        level_ -= n << 13;
        if (level_ <= 0) {
          level_ = 0;
          state_ = finished;
        }
      }
      return level_value();
    case finished:
      break;
  }
  return 0;
}
