#include "synth/filter.h"

#include <cmath>

float tan_table[tan_table_size];
float cutoff_fine_table[cutoff_table_size];
float cutoff_coarse_table[cutoff_table_size];

namespace {

// Below this the prewarp would divide by zero (0 Hz) or index before the
// tangent table (negative cutoffs); no note of a sensible patch gets there.
constexpr double min_cutoff = 1.0;

void build_tan_table() {
  static bool built = false;
  if (built) return;
  for (int i = 0; i < tan_table_size; ++i) {
    tan_table[i] = static_cast<float>(std::tan(i * 0.003067961576171875));
  }
  built = true;
}

void build_cutoff_tables() {
  static bool built = false;
  if (built) return;
  for (int i = 0; i < cutoff_table_size; ++i) {
    cutoff_fine_table[i] = static_cast<float>(std::pow(2.0, i * 0.000091552734375));
    cutoff_coarse_table[i] = static_cast<float>(std::pow(2.0, 256 * i * 0.000091552734375));
  }
  built = true;
}

}  // namespace

ResonantFilter::ResonantFilter(int sample_rate) : sample_rate_(sample_rate) { build_tan_table(); }

void ResonantFilter::set_params(float, float) {}
void ResonantFilter::process_lowpass(const int32_t*, int32_t*, int) {}
void ResonantFilter::process8_lowpass(const int32_t*, int32_t*) {}
void ResonantFilter::process_highpass(const int32_t*, int32_t*, int) {}

void ResonantFilter::prewarp(float cutoff) {
  double c = cutoff;
  if (!(c >= min_cutoff)) c = min_cutoff;
  double x = c / sample_rate_ * 1024.0;
  int i = static_cast<int>(x);
  // The unit clamps cutoffs to 0.49 x rate; a filter used on its own still
  // stays inside the table.
  if (i > tan_table_size - 2) {
    i = tan_table_size - 2;
    x = i;
  }
  double t = tan_table[i] + (static_cast<double>(tan_table[i + 1]) - tan_table[i]) * (x - i);
  two_tan_ = 2.0 * t;
  k_ = 1.0 / two_tan_;
}

float ResonantFilter::output_bound() const { return std::trunc(limit_); }

BiquadCoefficients biquad_coefficients(double k, double q) {
  double g = 1.0 / (1.0 + k * (2.0 * q + 4.0 * k));
  return {g, (2.0 - 8.0 * k * k) * g, 1.0 - 4.0 * q * k * g};
}

void TwoPoleFilter::set_params(float cutoff, float resonance) {
  if (same_params(cutoff, resonance)) return;
  prewarp(cutoff);
  double q = 1.41421356237 / resonance;
  BiquadCoefficients c = biquad_coefficients(k_, q);
  a1_ = static_cast<float>(c.a1);
  a2_ = static_cast<float>(c.a2);
  b0_ = static_cast<float>(c.g * gain_);
}

// Direct form II with the numerator 1, 2, 1 of the low-pass zeros at Nyquist.
inline float TwoPoleFilter::lowpass(int32_t x) {
  double w = static_cast<double>(x) * b0_ - static_cast<double>(a1_) * w1_ -
             static_cast<double>(a2_) * w2_;
  float y = static_cast<float>(w + 2.0 * w1_ + w2_);
  w2_ = w1_;
  w1_ = static_cast<float>(w);
  return y;
}

void TwoPoleFilter::process_lowpass(const int32_t* in, int32_t* out, int n) {
  const float bound = output_bound();
  for (int i = 0; i < n; ++i) out[i] = to_output(lowpass(in[i]), bound);
}

void TwoPoleFilter::process8_lowpass(const int32_t* in, int32_t* out) {
  const float bound = output_bound();
  for (int i = 0; i < 8; ++i) out[i] = to_output(lowpass(in[i]), bound);
}

// gain x (x - unity low-pass): b0 already carries the gain.
void TwoPoleFilter::process_highpass(const int32_t* in, int32_t* out, int n) {
  const float bound = output_bound();
  for (int i = 0; i < n; ++i) {
    float y = lowpass(in[i]);
    out[i] = to_output(static_cast<float>(in[i]) * gain_ - y, bound);
  }
}

void FourPoleFilter::set_params(float cutoff, float resonance) {
  if (same_params(cutoff, resonance)) return;
  prewarp(cutoff);
  float rho = std::sqrt(resonance);
  BiquadCoefficients one = biquad_coefficients(k_, 0.765367 / rho);
  BiquadCoefficients two = biquad_coefficients(k_, 1.847759 / rho);
  a1_ = static_cast<float>(one.a1);
  a2_ = static_cast<float>(one.a2);
  c1_ = static_cast<float>(two.a1);
  c2_ = static_cast<float>(two.a2);
  b0_ = static_cast<float>(one.g * two.g * gain_);
}

inline float FourPoleFilter::lowpass(int32_t x) {
  double w = static_cast<double>(x) * b0_ - static_cast<double>(a1_) * w1_ -
             static_cast<double>(a2_) * w2_;
  float v = static_cast<float>(w + 2.0 * w1_ + w2_);
  w2_ = w1_;
  w1_ = static_cast<float>(w);
  double u = static_cast<double>(v) - static_cast<double>(c1_) * u1_ -
             static_cast<double>(c2_) * u2_;
  float y = static_cast<float>(u + 2.0 * u1_ + u2_);
  u2_ = u1_;
  u1_ = static_cast<float>(u);
  return y;
}

void FourPoleFilter::process_lowpass(const int32_t* in, int32_t* out, int n) {
  const float bound = output_bound();
  for (int i = 0; i < n; ++i) out[i] = to_output(lowpass(in[i]), bound);
}

void FourPoleFilter::process8_lowpass(const int32_t* in, int32_t* out) {
  const float bound = output_bound();
  for (int i = 0; i < 8; ++i) out[i] = to_output(lowpass(in[i]), bound);
}

void FourPoleFilter::process_highpass(const int32_t* in, int32_t* out, int n) {
  const float bound = output_bound();
  for (int i = 0; i < n; ++i) {
    float y = lowpass(in[i]);
    out[i] = to_output(static_cast<float>(in[i]) * gain_ - y, bound);
  }
}

FilterUnit::FilterUnit(int sample_rate)
    : two_pole_(sample_rate),
      four_pole_(sample_rate),
      active_(&two_pole_),
      sample_rate_(sample_rate),
      cutoff_now_(static_cast<float>(0.4999 * sample_rate)),
      cutoff_tracked_(cutoff_now_),
      cutoff_set_(cutoff_now_) {
  build_cutoff_tables();
}

void FilterUnit::retrack() {
  float tracked = cutoff_set_;
  if (key_follow_) {
    // 1 / middle C: a note at middle C leaves the cutoff, an octave lower halves it.
    tracked = static_cast<float>(cutoff_set_ * note_freq_ * 0.0038222564329728707);
  }
  cutoff_tracked_ = cutoff_now_ = tracked;
}

void FilterUnit::set_cutoff(float cutoff) {
  if (cutoff > 0.49 * sample_rate_) cutoff = static_cast<float>(0.49 * sample_rate_);
  cutoff_set_ = cutoff;
  retrack();
}

void FilterUnit::set_poles(int poles) {
  if (poles == 4) {
    active_ = &four_pole_;
    poles_ = 4;
  } else {
    active_ = &two_pole_;
    poles_ = 2;
  }
}

void FilterUnit::set_key_follow(bool key_follow) {
  key_follow_ = key_follow;
  retrack();
}

void FilterUnit::set_note_freq(float note_freq) {
  note_freq_ = note_freq;
  retrack();
}

void FilterUnit::update_cutoff() {
  int32_t e = envelope_.advance(0);
  // The tables cover 0..66047 (a filter envelope gain up to about 1.0078);
  // beyond that the cutoff stays at the nearest covered value.
  if (e < 0) e = 0;
  if (e > max_cutoff_envelope) e = max_cutoff_envelope;
  float c = cutoff_fine_table[e & 0xFF] * cutoff_coarse_table[e >> 8] * cutoff_now_;
  if (!(c >= min_cutoff)) c = static_cast<float>(min_cutoff);
  if (c > 0.49 * sample_rate_) c = static_cast<float>(0.49 * sample_rate_);
  applied_cutoff_ = c;
  active_->set_params(c, resonance_);
}

void FilterUnit::process(const int32_t* in, int32_t* out, int n) {
  if (mode_ == highpass_mode) {
    active_->process_highpass(in, out, n);
  } else {
    active_->process_lowpass(in, out, n);
  }
}

void FilterUnit::process8(const int32_t* in, int32_t* out) {
  if (mode_ == highpass_mode) {
    active_->process_highpass(in, out, 8);
  } else {
    active_->process8_lowpass(in, out);
  }
}
