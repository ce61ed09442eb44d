/*
 * Takes a preset from named doubles to a configured engine in two stages. Binding selects one
 * document section after another and copies its keys into a plain patch, whose values do not
 * depend on a sample rate. Applying turns them into frequency ratios, per-sample steps and decay
 * factors for the engine's setters. The binding helpers share the document's current section and
 * read whichever was selected last, so each selection must precede its reads.
 */
#include "synth/patch.h"

#include <cmath>

namespace {

// More than a whole segment per sample: the envelope caps it at one segment
// plus one position, so the segment is over after its first sample.
constexpr float instant_step = 2.0f;

void bind_envelope(EnvelopeSettings& envelope, const PresetDocument& document) {
  envelope.attack = static_cast<float>(document.get_double("attack"));
  envelope.decay = static_cast<float>(document.get_double("decay"));
  envelope.sustain = static_cast<float>(document.get_double("sustain"));
  envelope.release = static_cast<float>(document.get_double("release"));
  envelope.gain = static_cast<float>(document.get_double("gain"));
  envelope.type = document.get_int("type");
}

void bind_oscillator(OscillatorSettings& osc, const PresetDocument& document) {
  osc.wave = document.get_int("wave");
  // Twenty-four fine steps make one octave: tune 1 with fine 12 gives 1 + 0.5 = 1.5 octaves.
  osc.transpose = static_cast<float>(document.get_double("tune") +
                                     document.get_double("fine") * 0.041666666666666664);
  osc.pwidth = static_cast<float>(document.get_double("pwidth"));
  osc.phase = static_cast<float>(document.get_double("phase"));
  bind_envelope(osc.envelope, document);
}

void bind_lfo(LfoSettings& lfo, const PresetDocument& document) {
  lfo.frequency = static_cast<float>(document.get_double("frequency"));
  lfo.volume = static_cast<float>(document.get_double("volume"));
  lfo.wave = document.get_int("wave");
  static constexpr struct {
    const char* key;
    uint32_t bit;
  } flags[] = {
      {"t_filter", lfo_target::filter},   {"t_fm1", lfo_target::fm1},
      {"t_fm2", lfo_target::fm2},         {"t_freq1", lfo_target::freq1},
      {"t_pwidth1", lfo_target::pwidth1}, {"t_volume1", lfo_target::volume1},
      {"t_freq2", lfo_target::freq2},     {"t_pwidth2", lfo_target::pwidth2},
      {"t_volume2", lfo_target::volume2}, {"t_freq3", lfo_target::freq3},
      {"t_pwidth3", lfo_target::pwidth3}, {"t_volume3", lfo_target::volume3},
  };
  // Cleared first because the loop only adds bits; a reused patch would otherwise keep targets of
  // its previous preset.
  lfo.targets = 0;
  for (const auto& flag : flags) {
    // The flag is a stored double truncated to an int, so 1.0 sets the bit and 0.5 does not.
    if (document.get_bool(flag.key)) lfo.targets |= flag.bit;
  }
}

void bind_mod_envelope(ModEnvelopeSettings& env1, const PresetDocument& document) {
  bind_envelope(env1.envelope, document);
  static constexpr struct {
    const char* key;
    uint32_t bit;
  } flags[] = {
      {"t_freq1", env1_target::freq1},     {"t_freq2", env1_target::freq2},
      {"t_freq3", env1_target::freq3},     {"t_pwidth1", env1_target::pwidth1},
      {"t_pwidth2", env1_target::pwidth2}, {"t_pwidth3", env1_target::pwidth3},
      {"t_resonance", env1_target::resonance},
  };
  env1.targets = 0;
  for (const auto& flag : flags) {
    if (document.get_bool(flag.key)) env1.targets |= flag.bit;
  }
}

// The per-sample factor that shrinks a distance to a tenth in `seconds`.
float exponential_coefficient(float seconds, int sample_rate) {
  // The inner power is the factor for one second, and its sample_rate-th root the factor for one
  // sample. For 0.5 s the first is 0.01; at 44100 Hz the second is about 0.999896, and 22050
  // samples of it multiply to 0.1. `seconds` must be above zero.
  return static_cast<float>(std::pow(std::pow(0.1, 1.0 / seconds), 1.0 / sample_rate));
}

}  // namespace

// The document is not const because selecting a section it lacks can add an empty one.
void bind_patch(SynthPatch& patch, PresetDocument& document) {
  document.select_section("osc1");
  bind_oscillator(patch.osc1, document);
  // Must be read before osc2 is selected. In the same way the two t_fm reads below differ only by
  // the section current at that point.
  patch.mute = document.get_bool("mute");

  document.select_section("osc2");
  bind_oscillator(patch.osc2, document);
  patch.fm_depth2 = static_cast<float>(document.get_double("t_fm"));

  document.select_section("osc3");
  bind_oscillator(patch.osc3, document);
  patch.fm_depth3 = static_cast<float>(document.get_double("t_fm"));

  document.select_section("filter");
  patch.filter.cutoff = static_cast<float>(document.get_double("cutoff"));
  patch.filter.resonance = static_cast<float>(document.get_double("resonance"));
  patch.filter.sync = document.get_bool("sync");
  patch.filter.type = document.get_int("type");
  patch.filter.steep = document.get_bool("steep");
  // The filter's "type" is also its envelope's curve: a high-pass filter
  // always has an exponential envelope.
  bind_envelope(patch.filter.envelope, document);

  document.select_section("lfo1");
  bind_lfo(patch.lfo1, document);
  document.select_section("lfo2");
  bind_lfo(patch.lfo2, document);

  document.select_section("envelope1");
  bind_mod_envelope(patch.envelope1, document);
}

void apply_envelope(const EnvelopeSettings& s, Envelope& envelope, int sample_rate) {
  const float rf = static_cast<float>(sample_rate);
  // A segment has length 1, so the step is the share covered per sample: 0.5 s at 44100 Hz gives
  // 1/22050.
  auto step = [rf](float seconds) { return seconds > 0.0f ? 1.0f / (rf * seconds) : instant_step; };
  auto coefficient = [sample_rate](float seconds) {
    // Without the test a negative time would make the distance grow: -0.5 s gives 0.1^-2 = 100 per
    // second.
    return seconds > 0.0f ? exponential_coefficient(seconds, sample_rate) : 0.0f;
  };
  // The linear steps and the exponential factors are both passed whatever the type, which goes in
  // separately through set_curve. The attack has no factor, only a step.
  envelope.configure(step(s.attack), step(s.decay), s.sustain, step(s.release), s.gain,
                     coefficient(s.decay), coefficient(s.release));
  envelope.set_curve(s.type);
}

void apply_patch(const SynthPatch& patch, SynthEngine& engine, int sample_rate) {
  const OscillatorSettings* settings[3] = {&patch.osc1, &patch.osc2, &patch.osc3};
  for (int k = 0; k < 3; ++k) {
    Oscillator& osc = engine.osc(k);
    osc.set_wave(settings[k]->wave);
    // Octaves become a frequency factor: 0 gives 1, -1 gives 0.5 and 1.5 gives about 2.83.
    osc.set_ratio(static_cast<float>(std::pow(2.0, settings[k]->transpose)));
    osc.set_pulse_width(settings[k]->pwidth);
    osc.set_phase_offset(settings[k]->phase);
    apply_envelope(settings[k]->envelope, osc.envelope(), sample_rate);
  }

  FilterUnit& filter = engine.filter();
  filter.set_cutoff(patch.filter.cutoff);
  filter.set_resonance(patch.filter.resonance);
  filter.set_key_follow(patch.filter.sync);
  filter.set_mode(patch.filter.type);
  // A pole adds 6 dB per octave of slope, so 4 poles give 24 and 2 give 12.
  filter.set_poles(patch.filter.steep ? 4 : 2);
  apply_envelope(patch.filter.envelope, filter.envelope(), sample_rate);

  engine.lfo1().set_wave(patch.lfo1.wave);
  engine.lfo1().set_frequency(patch.lfo1.frequency);
  engine.lfo1().set_volume(patch.lfo1.volume);
  engine.lfo2().set_wave(patch.lfo2.wave);
  engine.lfo2().set_frequency(patch.lfo2.frequency);
  engine.lfo2().set_volume(patch.lfo2.volume);

  apply_envelope(patch.envelope1.envelope, engine.envelope1(), sample_rate);

  engine.set_fm_depth2(patch.fm_depth2);
  engine.set_fm_depth3(patch.fm_depth3);
  engine.set_mute(patch.mute);

  engine.set_lfo1_targets(patch.lfo1.targets);
  engine.set_lfo2_targets(patch.lfo2.targets);
  engine.set_env1_targets(patch.envelope1.targets);
}
