/*
 * Checks how preset values travel from encoded bytes into a patch and on into a synth engine. The
 * binding tests build a small preset in memory, parse it into a document and bind that to a patch;
 * two of them then apply the patch to a new 44100 Hz engine and read the converted values back.
 * The envelope tests skip parsing and hand their settings straight to an envelope.
 */
#include "synth/patch.h"

#include <gtest/gtest.h>

#include <cmath>

#include "csyn_fixture.h"

namespace {

// The document ends with this call, and the tests read the returned patch after the document and
// the temporary bytes are gone.
SynthPatch bind(const CsynBytes& bytes) {
  PresetDocument document;
  parse_preset(document, bytes.bytes().data(), bytes.bytes().size());
  SynthPatch patch;
  bind_patch(patch, document);
  return patch;
}

// Whole-number settings drop their fraction instead of rounding: wave 4.9 becomes 4, and 0.5 for
// mute or sync becomes 0, which is off.
TEST(PatchBinding, OscillatorValuesAndTruncatedFlags) {
  SynthPatch patch = bind(CsynBytes()
                              .section("osc1").value("wave", 4.9).value("tune", -1).value("mute", 0.5)
                              .section("osc2").value("tune", 7.0 / 12).value("t_fm", 2.5)
                              .section("osc3").value("fine", 1).value("phase", 0.25).value("pwidth", 0.3)
                              .section("filter").value("sync", 0.5).value("steep", 1).value("cutoff", 500)
                              .end());
  EXPECT_EQ(patch.osc1.wave, 4);
  EXPECT_FALSE(patch.mute);
  EXPECT_FALSE(patch.filter.sync);
  EXPECT_TRUE(patch.filter.steep);
  EXPECT_EQ(patch.fm_depth2, 2.5f);
  EXPECT_EQ(patch.fm_depth3, 0.0f);
  EXPECT_FLOAT_EQ(patch.osc3.transpose, 1.0f / 24);
  EXPECT_EQ(patch.osc3.phase, 0.25f);

  SynthEngine engine(44100);
  apply_patch(patch, engine, 44100);
  // Transposition counts in octaves and the ratio is 2 to that power: -1 gives 0.5, 7/12 about
  // 1.498.
  EXPECT_EQ(engine.osc1().ratio(), 0.5f);
  EXPECT_FLOAT_EQ(engine.osc2().ratio(), static_cast<float>(std::pow(2.0, 7.0 / 12)));
  // As a float, 0.3 is exactly 5033165 / 2^24, so nothing is cut off here; the double 0.3 would
  // truncate to 5033164.
  EXPECT_EQ(engine.osc3().base_width(), static_cast<int32_t>(0.3f * 16777216.0));
  EXPECT_EQ(engine.filter().poles(), 4);
  EXPECT_EQ(engine.filter().cutoff_set(), 500.0f);
  EXPECT_EQ(engine.fm_depth2(), 2.5f);
}

// One key drives two settings: type 1 selects high-pass and also the curve of the filter's
// envelope.
TEST(PatchBinding, HighPassFilterHasAnExponentialEnvelope) {
  SynthPatch patch = bind(CsynBytes().section("filter").value("type", 1).value("decay", 0.1).end());
  EXPECT_EQ(patch.filter.type, 1);
  EXPECT_EQ(patch.filter.envelope.type, 1);
  SynthEngine engine(44100);
  apply_patch(patch, engine, 44100);
  EXPECT_EQ(engine.filter().mode(), FilterUnit::highpass_mode);
  EXPECT_EQ(engine.filter().envelope().curve(), Envelope::exponential_curve);
}

TEST(PatchBinding, EachFlagSetsExactlyItsBit) {
  struct Flag {
    const char* section;
    const char* key;
    uint32_t bit;
  } flags[] = {
      {"lfo1", "t_freq1", 0x1},     {"lfo1", "t_pwidth1", 0x2},   {"lfo1", "t_volume1", 0x4},
      {"lfo1", "t_freq2", 0x10},    {"lfo1", "t_pwidth2", 0x20},  {"lfo1", "t_volume2", 0x40},
      {"lfo1", "t_freq3", 0x100},   {"lfo1", "t_pwidth3", 0x200}, {"lfo1", "t_volume3", 0x400},
      {"lfo1", "t_filter", 0x10000}, {"lfo1", "t_fm1", 0x40000},  {"lfo1", "t_fm2", 0x80000},
      {"envelope1", "t_freq1", 0x1},   {"envelope1", "t_freq2", 0x2},
      {"envelope1", "t_freq3", 0x4},   {"envelope1", "t_pwidth1", 0x8},
      {"envelope1", "t_pwidth2", 0x10}, {"envelope1", "t_pwidth3", 0x20},
      {"envelope1", "t_resonance", 0x40},
  };
  // Comparing the whole mask of a newly bound patch catches extra bits as well as a missing one.
  // The same key can mean different bits: t_freq2 is 0x10 in lfo1 but 0x2 in envelope1.
  for (const Flag& f : flags) {
    SCOPED_TRACE(std::string(f.section) + "." + f.key);
    SynthPatch patch = bind(CsynBytes().section(f.section).value(f.key, 1).end());
    bool lfo = std::string(f.section) == "lfo1";
    EXPECT_EQ(lfo ? patch.lfo1.targets : patch.envelope1.targets, f.bit);
    EXPECT_EQ(lfo ? patch.envelope1.targets : patch.lfo1.targets, 0u);
    EXPECT_EQ(patch.lfo2.targets, 0u);
  }
}

TEST(PatchBinding, NothingOfThePreviousPresetSurvives) {
  SynthPatch patch = bind(CsynBytes()
                              .section("osc1").value("wave", 3).value("mute", 1)
                              .section("lfo1").value("wave", 2).value("t_freq1", 1).value("volume", 0.5)
                              .section("lfo2").value("t_filter", 1)
                              .end());
  PresetDocument document;
  std::vector<uint8_t> bytes = CsynBytes().section("general").end().bytes();
  parse_preset(document, bytes.data(), bytes.size());
  // The patch is already filled and the new document has just an empty section, so absent keys
  // must reset their fields, not leave them alone.
  bind_patch(patch, document);
  EXPECT_EQ(patch.osc1.wave, 0);
  EXPECT_FALSE(patch.mute);
  EXPECT_EQ(patch.lfo1.wave, 0);
  EXPECT_EQ(patch.lfo1.volume, 0.0f);
  EXPECT_EQ(patch.lfo1.targets, 0u);
  EXPECT_EQ(patch.lfo2.targets, 0u);
}

TEST(PatchBinding, EnvelopeTimesBecomeStepsAndCoefficients) {
  Envelope envelope;
  apply_envelope({.attack = 0.01f, .decay = 0.5f, .sustain = 0.25f, .release = 1.0f, .gain = 0.5f, .type = 1},
                 envelope, 44100);
  // Steps are truncated fractions of 2^24 per sample: 16777216 / (44100 x 0.01) = 38043.57 gives
  // 38043.
  EXPECT_EQ(envelope.attack_step(), 38043);
  EXPECT_EQ(envelope.decay_step(), static_cast<int32_t>((1.0f / (44100.0f * 0.5f)) * 16777216.0));
  EXPECT_EQ(envelope.sustain_level(), 16384);
  EXPECT_EQ(envelope.gain(), 32768);
  EXPECT_EQ(envelope.curve(), 1);
}

// Zero and negative times cannot divide or make a growing "decay"; they make
// the segment instant: one sample of attack reaches the gain.
TEST(PatchBinding, ZeroOrNegativeTimesGiveInstantSegments) {
  // NaN compares false with every number, so a check such as t <= 0 does not catch it.
  for (float t : {0.0f, -0.5f, std::nanf("")}) {
    for (int curve : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "time " << t << " curve " << curve);
      Envelope envelope;
      apply_envelope({.attack = t, .decay = t, .sustain = 0.5f, .release = t, .gain = 1.0f, .type = curve},
                     envelope, 44100);
      envelope.trigger();
      EXPECT_EQ(envelope.advance(1), 65536);  // attack over after one sample
      EXPECT_EQ(envelope.state(), Envelope::decay);
      // The limit of 80 samples keeps a segment that never ends from hanging the test; the state
      // check after the loop then fails.
      for (int i = 0; i < 80 && envelope.state() == Envelope::decay; ++i) envelope.advance(1);
      EXPECT_EQ(envelope.state(), Envelope::sustain);
      EXPECT_EQ(envelope.advance(1), 32768);
      envelope.begin_release();
      for (int i = 0; i < 80 && envelope.state() == Envelope::release; ++i) envelope.advance(1);
      EXPECT_EQ(envelope.state(), Envelope::finished);
      EXPECT_EQ(envelope.advance(8), 0);
    }
  }
}

}  // namespace
