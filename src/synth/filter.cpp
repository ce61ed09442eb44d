#include "synth/filter.h"

#include <cmath>
#include <type_traits>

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

ResonantFilter::ResonantFilter(int sample_rate) : ResonantFilter(sample_rate, 0) {}

ResonantFilter::ResonantFilter(int sample_rate, int sections)
    : sample_rate_(sample_rate), sections_(sections) {
  build_tan_table();
}

void ResonantFilter::set_params(float, float) {}
ChunkCoefficients ResonantFilter::coefficients(int length) const { return {0, 0, 0, 0, 0, length}; }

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

namespace {

// One biquad section in direct form II with the numerator 1, 2, 1 of the
// low-pass zeros at Nyquist. The state is a pair of floats; it is carried
// here as doubles that hold those float values, so that each sample converts
// once, not at every use. A product of two floats is exact in double
// precision, so the order of the subtractions alone fixes the result.
struct Section {
  double w1, w2;
  double a1 = 0.0, a2 = 0.0;

  // x already scaled by the stage's b0; returns the section's float output.
  float step(double scaled_x) {
    const double w = scaled_x - a1 * w1 - a2 * w2;
    const float y = static_cast<float>(w + 2.0 * w1 + w2);
    w2 = w1;
    w1 = static_cast<float>(w);
    return y;
  }
};

// Outputs are truncated toward zero and clamped to +-bound, tested in that
// order (so a negative bound gives the bound or its negative), and
// not-a-number gives 0.
inline int32_t clamped_output(float y, float bound) {
  if (y > bound) return static_cast<int32_t>(bound);
  if (y < -bound) return static_cast<int32_t>(-bound);
  if (y != y) return 0;
  return static_cast<int32_t>(y);
}

// One filter's pass over its chunks: one section or two in series (the
// second takes the first one's float output as it is), low-pass or gain x
// input minus the low-pass (b0 already carries the gain).
class Lane {
 public:
  Lane(ResonantFilter& filter, bool highpass, const ChunkCoefficients* chunks, int count,
       const int32_t* in, int32_t* out)
      : filter_(filter),
        highpass_(highpass),
        gain_(filter.gain()),
        bound_(filter.output_bound()),
        chunks_(chunks),
        end_(chunks + count),
        in_(in),
        out_(out) {
    const float* state = filter.state();
    for (int k = 0; k < 2; ++k) s_[k] = {state[2 * k], state[2 * k + 1]};
  }
  ~Lane() {
    float* state = filter_.state();
    for (int k = 0; k < 2; ++k) {
      state[2 * k] = static_cast<float>(s_[k].w1);
      state[2 * k + 1] = static_cast<float>(s_[k].w2);
    }
  }

  bool done() const { return chunks_ == end_; }
  int next_length() const { return chunks_->length; }
  bool highpass() const { return highpass_; }

  // The next chunk, `length` long when given as a constant.
  template <int Sections, bool Highpass, int Length = 0>
  void run_chunk() {
    const double b0 = begin_chunk();
    const int length = Length > 0 ? Length : chunks_[-1].length;
    for (int i = 0; i < length; ++i) sample<Sections, Highpass>(i, b0);
    end_chunk(length);
  }

  // A chunk's coefficients into the sections; returns its b0.
  double begin_chunk() {
    const ChunkCoefficients& c = *chunks_++;
    s_[0].a1 = c.a1;
    s_[0].a2 = c.a2;
    s_[1].a1 = c.c1;
    s_[1].a2 = c.c2;
    return c.b0;
  }
  void end_chunk(int length) {
    in_ += length;
    out_ += length;
  }

  template <int Sections, bool Highpass>
  void sample(int i, double b0) {
    float y = s_[0].step(in_[i] * b0);
    if constexpr (Sections == 2) y = s_[1].step(y);
    if constexpr (Highpass) y = static_cast<float>(in_[i]) * gain_ - y;
    out_[i] = clamped_output(y, bound_);
  }

  template <int Sections, bool Highpass>
  void run_rest() {
    while (!done()) run_chunk<Sections, Highpass>();
  }

 private:
  ResonantFilter& filter_;
  const bool highpass_;
  const float gain_, bound_;
  const ChunkCoefficients* chunks_;
  const ChunkCoefficients* const end_;
  const int32_t* in_;
  int32_t* out_;
  Section s_[2];
};

// Calls f with the lane's form as compile-time constants.
template <typename F>
void with_form(const Lane& lane, int sections, F&& f) {
  if (sections == 2) {
    if (lane.highpass()) f(std::integral_constant<int, 2>{}, std::true_type{});
    else f(std::integral_constant<int, 2>{}, std::false_type{});
  } else {
    if (lane.highpass()) f(std::integral_constant<int, 1>{}, std::true_type{});
    else f(std::integral_constant<int, 1>{}, std::false_type{});
  }
}

void run_alone(Lane& lane, int sections) {
  with_form(lane, sections, [&](auto n, auto high) { lane.run_rest<n.value, high.value>(); });
}

// Two lanes sample by sample while both have whole chunks of eight, so that
// the processor works on both recursions at once; then what is left of each
// on its own.
template <int SectionsA, bool HighA, int SectionsB, bool HighB>
void run_together(Lane& a, Lane& b) {
  while (!a.done() && !b.done() && a.next_length() == 8 && b.next_length() == 8) {
    const double a_b0 = a.begin_chunk();
    const double b_b0 = b.begin_chunk();
    for (int i = 0; i < 8; ++i) {
      a.sample<SectionsA, HighA>(i, a_b0);
      b.sample<SectionsB, HighB>(i, b_b0);
    }
    a.end_chunk(8);
    b.end_chunk(8);
  }
  a.run_rest<SectionsA, HighA>();
  b.run_rest<SectionsB, HighB>();
}

}  // namespace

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

void ResonantFilter::process_chunks(const ChunkCoefficients* chunks, int count, const int32_t* in,
                                    int32_t* out, bool highpass) {
  if (sections_ == 0) return;
  Lane lane(*this, highpass, chunks, count, in, out);
  run_alone(lane, sections_);
}

ChunkCoefficients TwoPoleFilter::coefficients(int length) const {
  return {b0_, a1_, a2_, 0.0f, 0.0f, length};
}

ChunkCoefficients FourPoleFilter::coefficients(int length) const {
  return {b0_, a1_, a2_, c1_, c2_, length};
}

void ResonantFilter::process_lowpass(const int32_t* in, int32_t* out, int n) {
  const ChunkCoefficients c = coefficients(n);
  process_chunks(&c, 1, in, out, false);
}

void ResonantFilter::process8_lowpass(const int32_t* in, int32_t* out) { process_lowpass(in, out, 8); }

void ResonantFilter::process_highpass(const int32_t* in, int32_t* out, int n) {
  const ChunkCoefficients c = coefficients(n);
  process_chunks(&c, 1, in, out, true);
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
  const ChunkCoefficients c = active_->coefficients(n);
  process_chunks(&c, 1, in, out);
}

void FilterUnit::process8(const int32_t* in, int32_t* out) { process(in, out, 8); }

void FilterUnit::process_chunks(const ChunkCoefficients* chunks, int count, const int32_t* in,
                                int32_t* out) {
  active_->process_chunks(chunks, count, in, out, mode_ == highpass_mode);
}

void process_chunks_together(FilterUnit& a, const ChunkCoefficients* a_chunks, int a_count,
                             int32_t* a_samples, FilterUnit& b, const ChunkCoefficients* b_chunks,
                             int b_count, int32_t* b_samples) {
  ResonantFilter& fa = *a.active_;
  ResonantFilter& fb = *b.active_;
  if (fa.sections() == 0 || fb.sections() == 0) {
    a.process_chunks(a_chunks, a_count, a_samples, a_samples);
    b.process_chunks(b_chunks, b_count, b_samples, b_samples);
    return;
  }
  Lane la(fa, a.mode_ == FilterUnit::highpass_mode, a_chunks, a_count, a_samples, a_samples);
  Lane lb(fb, b.mode_ == FilterUnit::highpass_mode, b_chunks, b_count, b_samples, b_samples);
  with_form(la, fa.sections(), [&](auto na, auto ha) {
    with_form(lb, fb.sections(), [&](auto nb, auto hb) {
      run_together<na.value, ha.value, nb.value, hb.value>(la, lb);
    });
  });
}
