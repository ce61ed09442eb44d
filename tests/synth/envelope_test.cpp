/*
 * Drives single envelopes through attack, decay, sustain and release at 44100 Hz and checks the
 * timing, output and state of the linear curve (0) and the exponential one (1). Settings are
 * applied first, then the envelope is triggered, and advance(step) moves it on by that many
 * samples and returns the output, where 65536 is full gain. A step of 0 reads the output without
 * moving. level() exposes the finer internal value, with 12 more fraction bits.
 */
#include "synth/envelope.h"

#include <gtest/gtest.h>

#include <cmath>

#include "synth/patch.h"

namespace {

Envelope make(float attack, float decay, float sustain, float release, int curve, float gain = 1.0f) {
  Envelope envelope;
  apply_envelope({.attack = attack, .decay = decay, .sustain = sustain, .release = release, .gain = gain,
                  .type = curve},
                 envelope, 44100);
  envelope.trigger();
  return envelope;
}

// Number of advance(step) calls until the state leaves `state`.
int calls_in(Envelope& envelope, Envelope::State state, int step) {
  // The call that leaves the state is counted too, so 0.01 s, or 441 samples, gives 442 single
  // steps. The cap turns a state that never ends into a failed count instead of a hang.
  int calls = 0;
  while (envelope.state() == state && calls < 1000000) {
    envelope.advance(step);
    ++calls;
  }
  return calls;
}

TEST(Envelope, AttackTimingInBothCurvesAndChunkSizes) {
  for (int curve : {0, 1}) {
    SCOPED_TRACE(curve);
    Envelope single = make(0.01f, 0.1f, 0.5f, 0.1f, curve);
    EXPECT_EQ(single.advance(0), 0);  // a just-triggered envelope reads 0
    EXPECT_EQ(calls_in(single, Envelope::attack, 1), 442);
    Envelope chunked = make(0.01f, 0.1f, 0.5f, 0.1f, curve);
    EXPECT_EQ(calls_in(chunked, Envelope::attack, 8), 56);  // the call covering samples 441..448
  }
}

TEST(Envelope, LinearShape) {
  Envelope envelope = make(0.01f, 0.1f, 0.5f, 0.1f, 0, 0.5f);
  int32_t previous = 0;
  for (int i = 0; i < 441; ++i) {  // rises monotonically toward the gain
    int32_t v = envelope.advance(1);
    EXPECT_GE(v, previous);
    previous = v;
  }
  // Gain 0.5 of 65536 is 32768, and sustain 0.5 of that is 16384. This is call 442, after which
  // the envelope is already in decay.
  EXPECT_EQ(envelope.advance(1), 32768);  // the step that ends the attack gives the gain
  EXPECT_EQ(calls_in(envelope, Envelope::decay, 1), 4411);
  EXPECT_EQ(envelope.advance(1), 16384);  // sustain value: half of the gain
  envelope.begin_release();
  EXPECT_EQ(envelope.advance(0), 16384);  // the release falls from the captured value
  EXPECT_EQ(calls_in(envelope, Envelope::release, 1), 4411);
  EXPECT_EQ(envelope.advance(1), 0);
}

TEST(Envelope, ZeroSustainEndsDifferentlyPerCurve) {
  Envelope linear = make(0.01f, 0.02f, -0.0f, 0.1f, 0);
  calls_in(linear, Envelope::attack, 8);
  calls_in(linear, Envelope::decay, 8);
  // A linear decay to zero finishes by itself, while the exponential one below waits in sustain at
  // level 0 until it is released.
  EXPECT_EQ(linear.state(), Envelope::finished);
  linear.begin_release();  // nothing to release
  EXPECT_EQ(linear.state(), Envelope::finished);

  Envelope exponential = make(0.01f, 0.02f, -0.0f, 0.1f, 1);
  calls_in(exponential, Envelope::attack, 8);
  calls_in(exponential, Envelope::decay, 8);
  EXPECT_EQ(exponential.state(), Envelope::sustain);
  EXPECT_EQ(exponential.level(), 0);
  exponential.begin_release();
  EXPECT_EQ(exponential.advance(1), 0);
  EXPECT_EQ(exponential.state(), Envelope::finished);
}

TEST(Envelope, FullSustain) {
  Envelope linear = make(0.01f, 0.1f, 1.0f, 0.1f, 0);
  calls_in(linear, Envelope::attack, 1);
  for (int i = 0; i < 100; ++i) {
    int32_t v = linear.advance(1);
    // The second accepted value is 65520; the product before the division, 268369920, still fits
    // in an int.
    EXPECT_TRUE(v == 65536 || v == 65536 * 4095 / 4096) << v;
  }
  Envelope exponential = make(0.01f, 0.1f, 1.0f, 0.1f, 1);
  calls_in(exponential, Envelope::attack, 1);
  exponential.advance(1);  // just below the target: straight into sustain
  EXPECT_EQ(exponential.state(), Envelope::sustain);
}

TEST(Envelope, ExponentialDecayFallsToATenthInItsTime) {
  Envelope envelope = make(0.01f, 0.2f, 0.25f, 0.2f, 1);
  calls_in(envelope, Envelope::attack, 1);
  // The distance to the sustain level shrinks to a tenth, not the level itself: in output units,
  // from about 49152 above 16384 to about 4915 above it.
  const double start = envelope.level() - (16384 << 12);
  for (int i = 0; i < 8820; ++i) envelope.advance(1);  // 0.2 s
  const double left = envelope.level() - (16384 << 12);
  EXPECT_NEAR(left / start, 0.1, 0.002);
}

TEST(Envelope, ChunkPowersAgreeWithSingleSteps) {
  for (int n : {3, 8}) {
    SCOPED_TRACE(n);
    Envelope chunked = make(0.01f, 0.3f, 0.2f, 0.3f, 1);
    Envelope single = make(0.01f, 0.3f, 0.2f, 0.3f, 1);
    calls_in(chunked, Envelope::attack, 1);
    calls_in(single, Envelope::attack, 1);
    // Both attacks ran in single steps, so the two start the decay level. Even the widest
    // tolerance, 300 * 8 = 2400, is less than one output unit, which is 4096 in level().
    for (int k = 0; k < 200; ++k) {
      chunked.advance(n);
      for (int i = 0; i < n; ++i) single.advance(1);
    }
    // Truncation costs at most a unit per step.
    EXPECT_NEAR(chunked.level(), single.level(), 200.0 * n);
    chunked.begin_release();
    single.begin_release();
    for (int k = 0; k < 100; ++k) {
      chunked.advance(n);
      for (int i = 0; i < n; ++i) single.advance(1);
    }
    EXPECT_NEAR(chunked.level(), single.level(), 300.0 * n);
  }
}

TEST(Envelope, ReleaseDuringAttack) {
  Envelope linear = make(0.1f, 0.1f, 0.5f, 0.01f, 0);
  // The attack lasts 4410 samples, so 2205 steps reach half of 65536. The release must start from
  // there, not from the gain or the sustain value.
  for (int i = 0; i < 2205; ++i) linear.advance(1);  // half way up
  int32_t reached = linear.advance(0);
  EXPECT_NEAR(reached, 32768, 64);
  linear.begin_release();
  EXPECT_EQ(linear.advance(0), reached);
  EXPECT_LT(linear.advance(100), reached);

  Envelope exponential = make(0.1f, 0.1f, 0.5f, 0.01f, 1);
  for (int i = 0; i < 2205; ++i) exponential.advance(1);
  int32_t level = exponential.level();
  exponential.begin_release();
  exponential.advance(1);
  EXPECT_LT(exponential.level(), level);
  // One step may lower the level only a little; a drop straight to zero would fail here.
  EXPECT_GT(exponential.level(), level / 2);
}

}  // namespace
