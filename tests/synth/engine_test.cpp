#include "synth/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "synth/patch.h"

namespace {

constexpr float note48 = 130.81279f;

EnvelopeSettings held_envelope(float gain = 1.0f) {
  return {.attack = 0.01f, .decay = 0.2f, .sustain = 0.8f, .release = 0.1f, .gain = gain, .type = 0};
}

// A plain patch: osc1 saw, osc2 pulse, osc3 triangle, an open low-pass.
SynthPatch plain_patch() {
  SynthPatch p;
  p.osc1 = {.wave = wave_saw, .transpose = 0, .pwidth = 0.5f, .phase = 0, .envelope = held_envelope(0.5f)};
  p.osc2 = {.wave = wave_pulse, .transpose = 1, .pwidth = 0.3f, .phase = 0, .envelope = held_envelope(0.4f)};
  p.osc3 = {.wave = wave_triangle, .transpose = -1, .pwidth = 0.5f, .phase = 0, .envelope = held_envelope(0.4f)};
  p.filter = {.cutoff = 3000, .resonance = 1.5f, .sync = false, .steep = false, .type = 0,
              .envelope = held_envelope(0.3f)};
  p.envelope1.envelope = held_envelope(0.0f);
  return p;
}

struct Voice {
  SynthEngine engine{44100};
  explicit Voice(const SynthPatch& patch) {
    engine.set_gain(0.3f);
    engine.set_output_limit(1.0f);
    apply_patch(patch, engine, 44100);
    engine.set_note_frequency(note48);
    engine.note_on();
  }
  // Renders `total` samples in calls of the given sizes (repeated).
  std::vector<int32_t> render(int total, std::vector<int> calls) {
    std::vector<int32_t> out(static_cast<size_t>(total));
    for (int pos = 0, k = 0; pos < total; ++k) {
      int n = std::min(calls[static_cast<size_t>(k) % calls.size()], total - pos);
      engine.render(out.data() + pos, n);
      pos += n;
    }
    return out;
  }
};

TEST(Engine, ConstructionDefaults) {
  SynthEngine engine(44100);
  EXPECT_EQ(engine.gain(), 0.2f);
  EXPECT_EQ(engine.osc1().note_freq(), 65.40639f);
  EXPECT_EQ(engine.osc3().note_freq(), 65.40639f);
  EXPECT_EQ(engine.lfo1_targets() | engine.lfo2_targets() | engine.env1_targets(), 0u);
  EXPECT_FALSE(engine.mute());
  engine.set_gain(0.3f);
  EXPECT_FLOAT_EQ(engine.gain(), 0.15f);
  engine.set_output_limit(1.0f);
  EXPECT_EQ(engine.output_limit(), 32700.0f);
}

TEST(Engine, PitchTables) {
  SynthEngine engine(44100);
  EXPECT_EQ(pitch_env_table[0], 16384);
  EXPECT_EQ(pitch_env_table[512], 32768);
  EXPECT_EQ(pitch_env_table[1024], 65536);
  EXPECT_EQ(pitch_lfo_table[1024], 16384);
  EXPECT_EQ(pitch_lfo_table[0], static_cast<int32_t>(std::pow(2.0, -0.25) * 16384.0));
}

// Without targets and depths the modulation leaves every oscillator at its
// unmodulated values, whatever the LFOs do.
TEST(Engine, NoTargetsNoModulation) {
  SynthPatch patch = plain_patch();
  patch.lfo1 = {.wave = wave_sine, .frequency = 50, .volume = 0.5f, .targets = 0};
  Voice voice(patch);
  voice.render(4000, {1000});
  for (int k = 0; k < 3; ++k) {
    Oscillator& osc = voice.engine.osc(k);
    EXPECT_EQ(osc.increment(), osc.base_increment());
    EXPECT_EQ(osc.width(), osc.base_width());
    EXPECT_EQ(osc.amp_mod(), 0x4000);
  }
}

// Modulation is updated once per 16 samples and the grouping restarts with
// every render call: calls of 16 reproduce one long call, calls that start
// mid-group do not.
TEST(Engine, ModulationGroupsOfSixteenRestartPerCall) {
  SynthPatch patch = plain_patch();
  patch.lfo1 = {.wave = wave_saw, .frequency = 300, .volume = 0.5f,
                .targets = lfo_target::freq1 | lfo_target::freq2 | lfo_target::freq3};
  std::vector<int32_t> whole = Voice(patch).render(2048, {2048});
  EXPECT_EQ(Voice(patch).render(2048, {16}), whole);
  EXPECT_EQ(Voice(patch).render(2048, {32, 48, 16}), whole);
  EXPECT_NE(Voice(patch).render(2048, {8, 24}), whole);

  // Without modulation only the chunking into eights matters, and the tail
  // path (fewer than eight samples) gives the same samples as a chunk.
  SynthPatch still = plain_patch();
  std::vector<int32_t> reference = Voice(still).render(2048, {2048});
  EXPECT_EQ(Voice(still).render(2048, {8, 24, 40}), reference);
}

TEST(Engine, ZeroSamplesChangeNothing) {
  SynthPatch patch = plain_patch();
  patch.envelope1 = {.envelope = held_envelope(0.5f), .targets = env1_target::resonance};
  Voice voice(patch);
  voice.render(100, {100});
  const int32_t phase = voice.engine.osc1().phase();
  const int32_t env = voice.engine.osc1().env_value();
  const int32_t lfo = voice.engine.lfo1().phase();
  voice.engine.render(nullptr, 0);
  EXPECT_EQ(voice.engine.osc1().phase(), phase);
  EXPECT_EQ(voice.engine.osc1().env_value(), env);
  EXPECT_EQ(voice.engine.lfo1().phase(), lfo);
  EXPECT_EQ(voice.engine.filter().resonance(), 1.5f);
}

TEST(Engine, ResonanceModulationDoesNotAccumulate) {
  SynthPatch patch = plain_patch();
  patch.envelope1 = {.envelope = held_envelope(0.8f), .targets = env1_target::resonance};
  Voice voice(patch);
  for (int call = 0; call < 20; ++call) {
    voice.render(333, {333});
    EXPECT_EQ(voice.engine.filter().resonance(), 1.5f) << call;
  }
}

TEST(Engine, MutedModulatorIsRenderedButNotHeard) {
  SynthPatch patch = plain_patch();
  patch.osc1.wave = wave_noise;
  patch.osc2.wave = wave_silence;
  patch.osc3.wave = wave_silence;
  patch.mute = true;
  synth_reset_shared_state();
  Voice voice(patch);
  std::vector<int32_t> out = voice.render(1003, {1003});  // chunks and a tail of 3
  for (int32_t v : out) ASSERT_EQ(v, 0);
  EXPECT_EQ(noise_index, 1003);  // osc1 ran for every sample
}

TEST(Engine, OutputStaysWithinTheLimit) {
  SynthPatch patch = plain_patch();
  for (OscillatorSettings* o : {&patch.osc1, &patch.osc2, &patch.osc3}) {
    o->wave = wave_pulse;
    o->envelope.gain = 1.0f;
  }
  patch.filter.resonance = 25.0f;
  patch.filter.cutoff = 150.0f;
  patch.fm_depth2 = 6.0f;
  Voice voice(patch);
  voice.engine.set_gain(4.0f);
  std::vector<int32_t> out = voice.render(22050, {22050});
  int32_t peak = 0;
  for (int32_t v : out) peak = std::max(peak, std::abs(v));
  EXPECT_EQ(peak, 32700);  // driven into the clamp, never past it
}

TEST(Engine, PitchEnvelopeAndLfoRanges) {
  // envelope1 at full output raises the pitch two octaves.
  SynthPatch patch = plain_patch();
  patch.envelope1 = {.envelope = {.attack = 0.01f, .decay = 0.01f, .sustain = 1, .release = 1, .gain = 1, .type = 0},
                     .targets = env1_target::freq1};
  Voice up(patch);
  up.render(2000, {2000});
  EXPECT_EQ(up.engine.osc1().increment(), up.engine.osc1().base_increment() * 4);
  EXPECT_EQ(up.engine.osc2().increment(), up.engine.osc2().base_increment());

  // Gains and volumes beyond the tables' ranges hold at the table ends
  // instead of reading past them.
  SynthPatch wild = plain_patch();
  wild.envelope1 = {.envelope = {.attack = 0.01f, .decay = 1, .sustain = 1, .release = 1, .gain = 3, .type = 0},
                    .targets = env1_target::freq1};
  wild.lfo1 = {.wave = wave_saw, .frequency = 7, .volume = 4.0f, .targets = lfo_target::freq2};
  wild.lfo2 = {.wave = wave_sine, .frequency = 3, .volume = -5.0f, .targets = lfo_target::freq3};
  Voice clamped(wild);
  clamped.render(20000, {20000});
  EXPECT_EQ(clamped.engine.osc1().increment(),
            static_cast<int32_t>((static_cast<int64_t>(clamped.engine.osc1().base_increment()) *
                                  pitch_env_table[pitch_table_size - 1]) >> 14));
}

}  // namespace
