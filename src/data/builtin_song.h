// The built-in song, packed with the zero-escaped run-length code and
// generated at build time from the score in assets/song/.
#pragma once

#include <cstdint>

extern const uint8_t packed_song[];
extern const int32_t packed_song_size;
