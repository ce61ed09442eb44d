/*
 * Builds a whole 16-bit PCM WAV file in memory, the header first and the samples behind it, then
 * hands the buffer to the atomic writer in one call. The byte helpers store numbers by shifting,
 * so the header fields come out low byte first on any host.
 */
#include "files/wav_writer.h"

#include <cstring>
#include <vector>

#include "files/output_file.h"

namespace {

void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void put_u16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

void wav_header(uint8_t* h, int channels, uint32_t rate, uint32_t frames) {
  const uint32_t frame_bytes = 2u * static_cast<uint32_t>(channels);
  const uint32_t data_bytes = frames * frame_bytes;
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out the tag and this field itself, 8 of the 44 header bytes. One stereo
  // frame has 4 data bytes, giving 40 here.
  put_u32(h + 4, 36 + data_bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put_u32(h + 16, 16);
  put_u16(h + 20, 1);  // PCM
  put_u16(h + 22, static_cast<uint32_t>(channels));
  put_u32(h + 24, rate);
  put_u32(h + 28, rate * frame_bytes);
  put_u16(h + 32, frame_bytes);
  put_u16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put_u32(h + 40, data_bytes);
}

bool write_wav16(const std::string& path, int channels, uint32_t rate, const int16_t* samples,
                 size_t frames) {
  std::vector<uint8_t> bytes(wav_header_size + frames * 2 * static_cast<size_t>(channels));
  wav_header(bytes.data(), channels, rate, static_cast<uint32_t>(frames));
  // Little-endian whatever the host's byte order.
  for (size_t i = 0; i < frames * static_cast<size_t>(channels); ++i)
    put_u16(bytes.data() + wav_header_size + 2 * i, static_cast<uint16_t>(samples[i]));
  return write_file_atomically(path, bytes.data(), bytes.size());
}
