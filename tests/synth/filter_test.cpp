#include "synth/filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Output of `filter` after `n` samples of a constant input.
int32_t settle(FilterUnit& filter, int32_t input, int n = 4000) {
  std::vector<int32_t> in(8, input), out(8);
  for (int i = 0; i < n; i += 8) {
    filter.update_cutoff();
    filter.process8(in.data(), out.data());
  }
  return out[7];
}

FilterUnit engine_like(int poles, int mode) {
  FilterUnit filter(44100);
  filter.set_cutoff(1000.0f);
  filter.set_poles(poles);
  filter.set_mode(mode);
  filter.two_pole().set_gain(0.15f);
  filter.four_pole().set_gain(0.15f);
  filter.two_pole().set_limit(32700.0f);
  filter.four_pole().set_limit(32700.0f);
  return filter;
}

TEST(Filter, SettledGains) {
  for (int poles : {2, 4}) {
    SCOPED_TRACE(poles);
    FilterUnit lowpass = engine_like(poles, 0);
    EXPECT_NEAR(settle(lowpass, 100000), 15000, 2);
    FilterUnit highpass = engine_like(poles, FilterUnit::highpass_mode);
    EXPECT_NEAR(settle(highpass, 100000), 0, 2);
  }
}

TEST(Filter, CutoffClampsAndKeyTracking) {
  FilterUnit filter(44100);
  EXPECT_FLOAT_EQ(filter.cutoff_set(), 0.4999f * 44100);  // construction
  filter.set_cutoff(30000.0f);
  EXPECT_FLOAT_EQ(filter.cutoff_set(), 21609.0f);
  filter.set_cutoff(1000.0f);
  filter.set_key_follow(true);
  filter.set_note_freq(130.81279f);  // an octave below middle C halves it
  EXPECT_NEAR(filter.cutoff_tracked(), 500.0f, 0.01f);
  filter.set_note_freq(261.6255798339844f);
  EXPECT_NEAR(filter.cutoff_tracked(), 1000.0f, 0.001f);

  // The filter envelope: 0 leaves the cutoff, full output (gain 1.0) raises
  // it by six octaves; the result is clamped again.
  filter.set_key_follow(false);
  filter.set_cutoff(200.0f);
  filter.update_cutoff();
  EXPECT_FLOAT_EQ(filter.applied_cutoff(), 200.0f);
  filter.envelope().configure(2.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f);
  filter.envelope().trigger();
  filter.envelope().advance(1);  // attack over: output 65536
  filter.update_cutoff();
  EXPECT_NEAR(filter.applied_cutoff(), 12800.0f, 1.0f);
  filter.set_cutoff(1000.0f);
  filter.update_cutoff();
  EXPECT_FLOAT_EQ(filter.applied_cutoff(), 21609.0f);
}

TEST(Filter, ResonancePeaksAtTheCutoffAndOutputStaysClamped) {
  // The amplitude of a sine through the two-pole filter at its cutoff is
  // the gain times the quality factor r / sqrt(2).
  TwoPoleFilter filter(44100);
  filter.set_gain(1.0f);
  filter.set_limit(1e9f);
  filter.set_params(1000.0f, 11.29f);
  int32_t peak = 0;
  for (int i = 0; i < 44100; ++i) {
    int32_t in = static_cast<int32_t>(1000.0 * std::sin(2 * M_PI * 1000.0 * i / 44100));
    int32_t out;
    filter.process_lowpass(&in, &out, 1);
    if (i > 22050) peak = std::max(peak, std::abs(out));
  }
  EXPECT_NEAR(peak, 1000 * 11.29 / std::sqrt(2.0), 300);

  FilterUnit ringing(44100);
  ringing.set_cutoff(100.0f);
  ringing.set_resonance(30.0f);
  ringing.active().set_gain(1.0f);
  ringing.active().set_limit(32700.0f);
  std::vector<int32_t> in(8), out(8);
  for (int i = 0; i < 44100; i += 8) {
    for (int k = 0; k < 8; ++k) in[k] = ((i + k) / 220) % 2 ? 200000 : -200000;
    ringing.update_cutoff();
    ringing.process8(in.data(), out.data());
    for (int32_t v : out) ASSERT_LE(std::abs(v), 32700);
  }
}

// The tables cover cutoffs above 0 Hz and filter envelope outputs of 0 to
// 66047; beyond them the filter stays finite instead of reading outside a
// table or dividing by zero.
TEST(Filter, OutOfRangeCutoffsStayFinite) {
  struct Case {
    float cutoff;
    float envelope_gain;
  } cases[] = {{0.0f, 0.0f}, {-500.0f, 0.0f}, {100.0f, 1.5f}, {100.0f, -1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cutoff << " Hz, envelope gain " << c.envelope_gain);
    for (int poles : {2, 4}) {
      FilterUnit filter = engine_like(poles, 0);
      filter.set_cutoff(c.cutoff);
      filter.envelope().configure(2.0f, 1.0f, 1.0f, 1.0f, c.envelope_gain, 0.0f, 0.0f);
      filter.envelope().trigger();
      filter.envelope().advance(1);
      int32_t settled = settle(filter, 1000, 44100);
      EXPECT_GE(filter.applied_cutoff(), 1.0f);
      EXPECT_LE(filter.applied_cutoff(), 21609.0f);
      // Held at 1 Hz, where float coefficients no longer give the exact DC
      // gain, but the signal still passes and nothing blows up.
      EXPECT_GT(settled, 0);
      EXPECT_LT(settled, 1000);
    }
  }
}

// A unit set up for the pairing test, its coefficients changing chunk by
// chunk as a moving filter envelope would change them.
struct Windowed {
  FilterUnit unit;
  std::vector<ChunkCoefficients> chunks;
  std::vector<int32_t> samples;

  Windowed(int poles, int mode, const std::vector<int>& lengths, uint32_t seed)
      : unit(engine_like(poles, mode)) {
    for (size_t k = 0; k < lengths.size(); ++k) {
      unit.active().set_params(400.0f + 350.0f * static_cast<float>(k), 1.0f + 0.7f * static_cast<float>(k % 5));
      chunks.push_back(unit.active().coefficients(lengths[k]));
      for (int i = 0; i < lengths[k]; ++i) {
        seed = seed * 1664525u + 1013904223u;
        samples.push_back(static_cast<int32_t>(seed >> 16) - 32768);
      }
    }
  }
  void filter_alone() {
    unit.process_chunks(chunks.data(), static_cast<int>(chunks.size()), samples.data(), samples.data());
  }
};

// Two units filtered together give, each, what it gives alone: every
// pairing of two and four poles, low- and high-pass, chunks of eight, shorter
// ones between and at the end, lists of different lengths, and a second
// window that starts from the state the first one left.
TEST(Filter, TwoUnitsTogetherFilterAsEachAlone) {
  struct Form {
    int poles, mode;
  };
  const Form forms[] = {{2, 0}, {2, FilterUnit::highpass_mode}, {4, 0}, {4, FilterUnit::highpass_mode}};
  const std::vector<int> a_lengths = {8, 8, 8, 8, 8, 8, 8, 5};
  const std::vector<int> b_lengths = {8, 8, 3, 8, 8, 8, 8, 8, 8, 8, 8, 8};
  for (const Form& fa : forms) {
    for (const Form& fb : forms) {
      SCOPED_TRACE(testing::Message() << fa.poles << "/" << fa.mode << " with " << fb.poles << "/" << fb.mode);
      Windowed alone_a(fa.poles, fa.mode, a_lengths, 1), alone_b(fb.poles, fb.mode, b_lengths, 2);
      Windowed pair_a(fa.poles, fa.mode, a_lengths, 1), pair_b(fb.poles, fb.mode, b_lengths, 2);
      for (int window = 0; window < 2; ++window) {
        alone_a.filter_alone();
        alone_b.filter_alone();
        process_chunks_together(pair_a.unit, pair_a.chunks.data(), static_cast<int>(pair_a.chunks.size()),
                                pair_a.samples.data(), pair_b.unit, pair_b.chunks.data(),
                                static_cast<int>(pair_b.chunks.size()), pair_b.samples.data());
        ASSERT_EQ(pair_a.samples, alone_a.samples) << "window " << window;
        ASSERT_EQ(pair_b.samples, alone_b.samples) << "window " << window;
      }
    }
  }
}

}  // namespace
