// The bound form of a preset: one field per parameter the engine
// understands, in the preset's own units (seconds, hertz, octaves, cycles),
// and the step that configures an engine from it for a sample rate.
#pragma once

#include <cstdint>

#include "synth/engine.h"
#include "synth/preset_reader.h"

struct EnvelopeSettings {
  float attack = 0.0f;   // seconds
  float decay = 0.0f;    // seconds
  float sustain = 0.0f;  // level, 1.0 = full
  float release = 0.0f;  // seconds
  float gain = 0.0f;     // output scale, 1.0 = full
  int type = 0;          // 1: exponential decay and release; otherwise linear
};

struct OscillatorSettings {
  int wave = 0;            // 0 silence, 1 sine, 2 triangle, 3 saw, 4 pulse, 5 noise
  float transpose = 0.0f;  // octaves: tune + fine / 24
  float pwidth = 0.0f;     // fraction of a cycle
  float phase = 0.0f;      // fraction of a cycle
  EnvelopeSettings envelope;
};

struct FilterSettings {
  float cutoff = 0.0f;     // hertz
  float resonance = 0.0f;  // 1.0 = no peak
  bool sync = false;       // the cutoff follows the note
  bool steep = false;      // 24 dB per octave instead of 12
  int type = 0;            // 1 high-pass, otherwise low-pass
  EnvelopeSettings envelope;
};

struct LfoSettings {
  int wave = 0;  // 1 sine, 2 triangle, 3 saw
  float frequency = 0.0f;
  float volume = 0.0f;
  uint32_t targets = 0;  // lfo_target bits
};

struct ModEnvelopeSettings {
  EnvelopeSettings envelope;
  uint32_t targets = 0;  // env1_target bits
};

struct SynthPatch {
  OscillatorSettings osc1, osc2, osc3;
  FilterSettings filter;
  LfoSettings lfo1, lfo2;
  ModEnvelopeSettings envelope1;
  float fm_depth2 = 0.0f;  // radians of osc2's phase per full-scale osc1
  float fm_depth3 = 0.0f;
  bool mute = false;  // osc1 left out of the mix
};

// Reads every field the patch holds from the document; a missing section or
// key reads as zero, so nothing of a previous preset survives.
void bind_patch(SynthPatch& patch, PresetDocument& document);
void apply_patch(const SynthPatch& patch, SynthEngine& engine, int sample_rate);
// Configures one envelope for a rate. A time of zero or below (or not a
// number) makes its segment instant: over after one sample, with an
// exponential factor of 0.
void apply_envelope(const EnvelopeSettings& settings, Envelope& envelope, int sample_rate);
