#include "synth/oscillator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float note48 = 130.81279f;

// An oscillator at full amplitude: an envelope that holds 65536 forever.
Oscillator steady(int wave, float freq = note48) {
  Oscillator osc(44100);
  osc.envelope().configure(1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f);
  osc.set_wave(wave);
  osc.set_note_freq(freq);
  osc.envelope().trigger();
  osc.envelope().advance(2);  // past the attack: full level from now on
  osc.start();                // reads that level as its starting amplitude
  return osc;
}

TEST(Oscillator, IncrementAndPulseWidth) {
  Oscillator osc(44100);
  osc.set_note_freq(note48);
  EXPECT_EQ(osc.increment(), 49765);
  EXPECT_EQ(osc.base_increment(), 49765);
  osc.set_ratio(0.5f);
  EXPECT_EQ(osc.increment(), 24882);

  struct Case {
    float width;
    int32_t expected;
  } cases[] = {{0.5f, 1 << 23}, {0.296875f, 4980736}, {1.0f, 1}, {0.0f, 0}};
  for (const Case& c : cases) {
    osc.set_pulse_width(c.width);
    EXPECT_EQ(osc.base_width(), c.expected) << c.width;
    EXPECT_EQ(osc.width(), c.expected) << c.width;
  }
}

TEST(Oscillator, WaveformsAtKeyPhases) {
  build_waveform_tables();
  const int32_t a = 65536;
  const int32_t quarter = 1 << 22, half = 1 << 23;
  struct Case {
    int wave;
    int32_t phase;
    int32_t expected;
  } cases[] = {
      {wave_sine, 0, 0},          {wave_sine, quarter, 65536},    {wave_sine, half, 0},
      {wave_sine, 3 * quarter, -65536},
      {wave_triangle, 0, 0},      {wave_triangle, quarter, 65536}, {wave_triangle, half, 0},
      {wave_triangle, 3 * quarter, -65536},
      {wave_saw, 0, -65536},      {wave_saw, half, 0},            {wave_saw, (1 << 24) - 1024, 65528},
      {wave_pulse, 0, a},         {wave_pulse, half - 1, a},      {wave_pulse, half, -a},
      {wave_silence, quarter, 0}, {6, quarter, 0},                {-1, quarter, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(waveform(c.wave, c.phase, a, half), c.expected) << c.wave << " @ " << c.phase;
  }
}

TEST(Oscillator, SharedTables) {
  build_waveform_tables();
  EXPECT_EQ(sine_table[0], 0);
  EXPECT_EQ(sine_table[256], 65536);
  EXPECT_EQ(sine_table[1024], 0);
  // First outputs of the generator (state 1, x 214013 + 2531011): 41, 18467.
  EXPECT_EQ(noise_table[0], 41 * 4 - 65536);
  EXPECT_EQ(noise_table[1], 18467 * 4 - 65536);
  for (int j = 0; j < noise_table_size; ++j) {
    ASSERT_EQ(noise_table[j] % 4, 0);
    ASSERT_GE(noise_table[j], -65536);
    ASSERT_LE(noise_table[j], 65532);
  }
}

TEST(Oscillator, RenderEightRampsAndAdvances) {
  Oscillator osc = steady(wave_saw);
  int32_t out[8];
  osc.render8(out);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(out[i], waveform(wave_saw, i * 49765, 65536, 0)) << i;
  }
  EXPECT_EQ(osc.phase(), 8 * 49765);

  // From silence to full level the amplitude ramps, rounded down per step.
  Oscillator rising(44100);
  rising.envelope().configure(1.0f / 8, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f);
  rising.set_wave(wave_pulse);
  rising.set_pulse_width(1.0f);  // width 1: low after the first phase unit
  rising.start();
  rising.envelope().trigger();
  rising.render8(out);  // envelope 0 -> 65536 across the chunk
  for (int i = 1; i < 8; ++i) EXPECT_EQ(out[i], -(i * 8192)) << i;
}

TEST(Oscillator, PhaseOffsetOfAWholeCycle) {
  // Pulse: starts at exactly 2^24, so the first sample is low.
  Oscillator pulse = steady(wave_pulse);
  pulse.set_phase_offset(1.0f);
  pulse.start();
  int32_t out[8];
  pulse.render8(out);
  EXPECT_EQ(out[0], -65536);
  EXPECT_EQ(out[1], 65536);
  EXPECT_LT(pulse.phase(), 1 << 24);

  // Sine: offsets of a cycle or more (or below 0) read the table modulo a
  // cycle, so they sound like the offset's fraction.
  for (float offset : {1.0f, 2.25f, -0.75f}) {
    Oscillator shifted = steady(wave_sine);
    shifted.set_phase_offset(offset);
    shifted.start();
    Oscillator plain = steady(wave_sine);
    plain.set_phase_offset(offset - std::floor(offset));
    plain.start();
    int32_t a[8], b[8];
    shifted.render8(a);
    plain.render8(b);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(a[i], b[i]) << offset;
  }
}

TEST(Oscillator, ZeroAmplitudeStillRuns) {
  Oscillator osc = steady(wave_saw);
  osc.set_amp_mod(0);
  int32_t out[8];
  osc.render8(out);
  for (int32_t v : out) EXPECT_EQ(v, 0);
  EXPECT_EQ(osc.phase(), 8 * 49765);
}

TEST(Oscillator, NoiseReadsTheSharedPositionInRenderOrder) {
  synth_reset_shared_state();
  Oscillator first = steady(wave_noise);
  Oscillator second = steady(wave_noise);
  int32_t a[8], b[8];
  first.render8(a);
  second.render8(b);
  EXPECT_EQ(noise_index, 16);
  // At a full amplitude of 65536 a noise sample is the table value itself.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(a[i], noise_table[i]);
    EXPECT_EQ(b[i], noise_table[8 + i]);
  }
  first.tick(0);
  EXPECT_EQ(noise_index, 17);
  noise_index = noise_table_size - 1;  // the position wraps at 17 bits
  first.tick(0);
  EXPECT_EQ(noise_index, 0);
}

TEST(Oscillator, PhaseModulationWithoutDepthIsOneStepAhead) {
  for (int wave : {wave_sine, wave_triangle, wave_saw, wave_pulse}) {
    Oscillator plain = steady(wave);
    Oscillator modulated = steady(wave);
    const int32_t modulator[8] = {1000, -2000, 3000, 65536, -65536, 0, 7, 9};
    int32_t a[16], b[8];
    plain.render8(a);
    plain.render8(a + 8);
    modulated.render8_pm(b, modulator, 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b[i], a[i + 1]) << wave << " " << i;
  }
}

TEST(Oscillator, PhaseModulationMovesTheReadOnly) {
  Oscillator osc = steady(wave_sine);
  const int32_t modulator[8] = {65536, 65536, 65536, 65536, 65536, 65536, 65536, 65536};
  int32_t out[8];
  osc.render8_pm(out, modulator, 64);  // a quarter cycle: 65536 x 64 = 2^22
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(out[i], waveform(wave_sine, ((i + 1) * 49765 + (1 << 22)) & 0xFFFFFF, 65536, 0));
  }
  EXPECT_EQ(osc.phase(), 8 * 49765);  // the carrier keeps its frequency
}

TEST(Oscillator, TickReadsAtOffsetAndUsesThePreviousEnvelopeValue) {
  Oscillator osc(44100);
  osc.envelope().configure(1.0f / 4, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f);
  osc.set_wave(wave_pulse);
  osc.set_note_freq(note48);
  osc.start();
  osc.envelope().trigger();
  EXPECT_EQ(osc.tick(0), 0);        // env_value still 0
  EXPECT_EQ(osc.tick(0), 16384);    // a quarter after one sample
  EXPECT_EQ(osc.tick(1 << 23), -32768);  // read half a cycle ahead
  EXPECT_EQ(osc.phase(), 3 * 49765);
}

TEST(Lfo, StepsAndShapes) {
  Lfo lfo(44100);
  lfo.set_frequency(1.0f);
  EXPECT_EQ(lfo.increment(), 380);
  lfo.set_volume(0.5f);
  EXPECT_EQ(lfo.amplitude(), 32768);
  lfo.set_wave(wave_triangle);
  EXPECT_EQ(lfo.step(0), 0);
  lfo.reset();
  EXPECT_NEAR(lfo.step(11025), 32768, 64);  // a quarter second: the peak
  EXPECT_EQ(lfo.phase(), 11025 * 380);
  for (int wave : {0, 4, 5, 9}) {
    lfo.set_wave(wave);
    EXPECT_EQ(lfo.step(100), 0) << wave;
  }
}

}  // namespace
