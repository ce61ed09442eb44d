// The built-in song, packed with the zero-escaped run-length code and
// generated at build time from the score in assets/song/.
#pragma once

#include <cstdint>

// The rate the show runs at: the synthesiser renders the song's instruments
// at it, and the sound device and the mixer play at it. The song's tuning
// (every sample's relative note and finetune) is computed for samples of
// this rate, so it is the built-in song's property, and the one place the
// number is written.
constexpr int builtin_song_sample_rate = 44100;

extern const uint8_t packed_song[];
extern const int32_t packed_song_size;
