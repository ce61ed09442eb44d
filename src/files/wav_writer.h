// 16-bit PCM WAV files for the offline tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int wav_header_size = 44;

// The 44-byte header of a 16-bit PCM file of `frames` frames.
void wav_header(uint8_t* header, int channels, uint32_t rate, uint32_t frames);

// Writes `frames` frames of interleaved samples through the atomic output;
// false if anything failed (last_output_error() says why).
bool write_wav16(const std::string& path, int channels, uint32_t rate, const int16_t* samples,
                 size_t frames);
