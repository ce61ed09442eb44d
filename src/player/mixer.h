// The voice mixer: adds the sounding voices into a float stereo buffer with
// linear interpolation and click-free gain ramps, and turns finished float
// buffers into 16-bit PCM.
#pragma once

#include <cstdint>

#include "player/song.h"

constexpr int mixer_voice_count = 64;

struct MixerVoice {
  int32_t index;          // 0..63; voices c and c + 32 serve channel c
  int32_t volume;         // 0..127, last volume set by the sequencer
  int32_t panning;        // 0..255, 0 full left
  uint32_t start_offset;  // sample point where the next trigger starts
  const Sample* sample;   // null while idle
  // Gain targets 0..127. `target_first` = volume x panning / 255 is the
  // right-hand side, `target_second` = volume x (255 - panning) / 255 the
  // left-hand side (see mix_voices).
  int32_t target_first;
  int32_t target_second;
  uint64_t position;  // 32.32 sample points
  uint64_t step;      // 32.32 sample points per output frame
  int32_t direction;  // 1 forward, 2 backward (ping-pong loops only)
  int32_t ramp_target_first;
  int32_t ramp_target_second;
  int32_t current_first;   // gain x 256 on the 0..255 scale (8 fraction bits)
  int32_t current_second;
  float ramp_step_first;   // gain change per frame, 0..1 scale
  float ramp_step_second;
  int32_t ramp_left;       // frames left in the running ramp
};

constexpr int32_t voice_forward = 1;
constexpr int32_t voice_backward = 2;

extern MixerVoice mixer_voices[mixer_voice_count];

// Frames of a gain ramp: rate x 128 / 44100, at least 1.
int ramp_length();
// The output rate the mixer and the sequencer were set up for.
int mixer_rate();

// Sets the rate and the ramp length, zeroes the voice table and gives every
// voice its index and a step of exactly 1.0.
void mixer_setup(int rate);

// Adds every voice into `frames` interleaved float pairs (left, right) at
// `destination`, which the caller has zeroed.
void mix_voices(float* destination, int frames);

// 2 x frames floats to signed 16-bit: round half to even, then clip.
void convert_to_pcm16(int16_t* destination, const float* source, int frames);
