// The sequencer: advances a Song one tick at a time, reads rows, runs the
// effects and hands each channel's pending changes to its mixer voice.
#pragma once

#include <cstdint>

#include "player/song.h"
#include "player/xm_format.h"

struct MixerVoice;

// Pending changes for the voice, in ChannelState::update_flags.
constexpr uint8_t update_pitch = 1;
constexpr uint8_t update_volume = 2;
constexpr uint8_t update_panning = 4;
constexpr uint8_t update_trigger = 8;
constexpr uint8_t update_restart = 0x20;

struct ChannelState {
  uint8_t note;          // 0..95 (cell note - 1)
  uint8_t update_flags;  // update_* bits
  MixerVoice* voice;     // voice c or c + 32 for channel c
  int32_t period;        // linear period in use
  int32_t volume;        // 0..64
  int32_t panning;       // slides may carry it outside 0..255
  int32_t pitch_offset;  // arpeggio, 64 per semitone, raises the pitch
  int32_t envelope_tick;
  int32_t envelope_point;   // index of the next envelope point
  int32_t envelope_value;   // 16.16
  int32_t envelope_volume;  // 0..64
  int32_t envelope_delta;   // 16.16 per tick
  uint8_t envelope_done;
  int32_t panning_envelope_value;  // 32 = centre; the panning envelope is not played
  int32_t fade_volume;             // 65536 down to 0 after key-off
  uint8_t key_released;
  uint8_t instrument;       // 0-based
  uint8_t transposed_note;  // cell note + relative note - 1, modulo 256
  int32_t note_period;
  int32_t offset_memory;
  int32_t portamento_target;
  uint8_t portamento_speed;
};

extern ChannelState channel_states[xm::max_channels];

// Stores the BPM and sets the frames per tick at the mixer's rate.
void set_tempo(Song* song, int bpm);

// Resets the song's playback state (speed, volume, position, tempo at the
// mixer's rate), zeroes the channels it uses and points channel c at voice c.
void sequencer_start(Song* song);

// One tick; the loader stores it in Song::tick_routine.
void sequencer_tick(Song* song);
