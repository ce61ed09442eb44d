/*
 * Turns the packed built-in song into a playable XM image in memory. The module is unpacked, its
 * layout is walked to find where each sample's data lie, and each non-empty block is overwritten
 * in place with rendered, delta-coded audio. Blocks keep their declared size, so no header or
 * offset has to change. Sample formats are checked before synthesis starts, but a failure there
 * still leaves the unpacked module in the output, so callers must go by the return value.
 */
#include "offline/song_export.h"

#include <cstdlib>
#include <cstring>

#include "data/builtin_song.h"
#include "data/byte_reader.h"
#include "data/embedded_files.h"
#include "synth/instrument_render.h"
#include "synth/oscillator.h"

namespace {

constexpr char xm_magic[] = "Extended Module: ";
constexpr size_t xm_header_size_offset = 60;

// Moves to an absolute position. Landing exactly on the end is allowed, since the last block may
// finish there; going past it sets the reader's failed flag, which the parsing loops test.
bool skip_to(ByteReader& in, size_t pos) {
  if (pos > in.size) {
    in.failed = true;
    return false;
  }
  in.pos = pos;
  return true;
}

}  // namespace

bool find_xm_sample_data(const uint8_t* bytes, size_t size, std::vector<XmSampleData>& samples,
                         std::string& error) {
  samples.clear();
  ByteReader in(bytes, size);
  // The size test comes first so that memcmp and the header size read stay inside the bytes.
  if (size < xm_header_size_offset + 4 || std::memcmp(bytes, xm_magic, 17) != 0) {
    error = "not an XM file";
    return false;
  }
  in.pos = xm_header_size_offset;
  const uint32_t header_size = in.u32le();
  in.skip(6);  // song length, restart position, channels
  const int pattern_count = in.u16le();
  const int instrument_count = in.u16le();
  // The header size counts from its own field at offset 60: a value of 276 puts the first pattern
  // at 336.
  skip_to(in, xm_header_size_offset + header_size);
  for (int p = 0; p < pattern_count && !in.failed; ++p) {
    const size_t start = in.pos;
    const uint32_t pattern_header = in.u32le();
    in.skip(3);  // packing type, rows
    const uint16_t packed = in.u16le();
    skip_to(in, start + pattern_header + packed);
  }
  for (int i = 0; i < instrument_count && !in.failed; ++i) {
    const size_t start = in.pos;
    const uint32_t instrument_header = in.u32le();
    in.skip(23);  // name, type
    const int sample_count = in.u16le();
    uint32_t sample_header = 40;
    if (sample_count > 0) sample_header = in.u32le();
    if (!skip_to(in, start + instrument_header)) break;
    // All sample headers of an instrument come first, then all its data.
    std::vector<XmSampleData> headers(static_cast<size_t>(sample_count));
    for (int j = 0; j < sample_count && !in.failed; ++j) {
      const size_t header = in.pos;
      headers[j].instrument = i;
      headers[j].sample = j;
      headers[j].bytes = in.u32le();
      in.skip(10);  // loop start, loop length, volume, finetune
      headers[j].bits = (in.u8() & 0x10) != 0 ? 16 : 8;
      skip_to(in, header + sample_header);
    }
    // Data blocks follow one another without gaps, so each offset is the sum of the sizes before
    // it.
    for (XmSampleData& sample : headers) {
      if (in.failed) break;
      sample.offset = in.pos;
      if (sample.bytes > in.remaining()) {
        in.failed = true;
        break;
      }
      in.pos += sample.bytes;
      samples.push_back(sample);
    }
  }
  if (in.failed) {
    error = "the XM file ends inside its own layout";
    samples.clear();
    return false;
  }
  return true;
}

// Unsigned arithmetic makes the difference wrap: points 100 then 50 store 100 then 65486, written
// low byte first as CE FF.
void put_delta_coded(uint8_t* block, const int16_t* points, size_t count) {
  uint16_t previous = 0;
  for (size_t k = 0; k < count; ++k) {
    const auto value = static_cast<uint16_t>(points[k]);
    const auto delta = static_cast<uint16_t>(value - previous);
    block[2 * k] = static_cast<uint8_t>(delta);
    block[2 * k + 1] = static_cast<uint8_t>(delta >> 8);
    previous = value;
  }
}

bool export_builtin_song(std::vector<uint8_t>& xm, std::string& error) {
  xm.clear();
  int size = 0;
  uint8_t* unpacked = rle_decode(packed_song, packed_song_size, &size);
  if (unpacked == nullptr || size <= 0) {
    std::free(unpacked);
    error = "the packed song does not unpack";
    return false;
  }
  xm.assign(unpacked, unpacked + size);
  std::free(unpacked);

  std::vector<XmSampleData> samples;
  if (!find_xm_sample_data(xm.data(), xm.size(), samples, error)) return false;
  for (const XmSampleData& sample : samples) {
    // The callback writes 16-bit points whatever the sample's type, so an
    // 8-bit sample could not hold what it renders.
    if (sample.bits != 16 || sample.bytes % 2 != 0) {
      error = "instrument " + std::to_string(sample.instrument + 1) + " has a sample that is not 16-bit";
      return false;
    }
  }
  // Reset once before the loop, not per sample, so state left by one rendering can carry into the
  // next in file order.
  synth_reset_shared_state();
  std::vector<uint8_t> buffer;
  std::vector<int16_t> points;
  for (const XmSampleData& sample : samples) {
    if (sample.bytes == 0) continue;
    // The loader's buffer: the sample's bytes and 16 more, zero-filled.
    buffer.assign(static_cast<size_t>(sample.bytes) + 16, 0);
    sample_gen_callback(buffer.data(), static_cast<int>(sample.bytes), sample.bits, sample.instrument,
                        sample.sample);
    points.resize(sample.bytes / 2);
    for (size_t k = 0; k < points.size(); ++k) {
      points[k] = static_cast<int16_t>(buffer[2 * k] | buffer[2 * k + 1] << 8);
    }
    // The even size checked above makes this fill the block exactly; the 16 spare bytes are never
    // copied.
    put_delta_coded(xm.data() + sample.offset, points.data(), points.size());
  }
  return true;
}
