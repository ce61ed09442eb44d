// The Extended Module loader: reads the file through the registered file
// callbacks, unpacks every pattern into plain cells and turns every sample
// into 16-bit PCM, taken from the file or asked of the sample generator.
//
// Whatever the bytes, the loader stays inside its buffers and allocates a
// bounded amount; a module it cannot make safe to play is rejected (null).
// Every case read differently from a plain file (rejected, read by the
// version, clamped), each proved by a fixture in
// tests/player/loader_robustness_test.cpp:
//
// Rejected:
//   bad_id                 the first 17 bytes are not "Extended Module: "
//   header_past_end        the module header length runs past the end of the
//                          file (as it does in a file that ends inside it)
//   header_too_short       the module header length cannot hold its own fields
//   no_orders              song length 0: there is nothing to play
//   bad_channel_count      channel count 0 or above 32 (the player keeps 32)
//   too_many_patterns      more than 256 patterns (orders are bytes)
//   too_many_instruments   more than 128 instruments (cells name at most 128)
//   too_many_rows          a pattern of more than 256 rows
//   too_many_samples       an instrument with more than 16 samples (even
//                          one the end of the file cuts into, once its
//                          sample count is read)
//   sample_memory          the samples would need more than max_sample_memory
//
// Read by the version field (the word at offset 58):
//   version_0104           patterns, then each instrument: its header, its
//                          sample headers, its sample data. Every version
//                          but the two below is read so.
//   xm::version_0103           every instrument's header and sample headers
//                          first, then the patterns, then the sample data of
//                          all instruments in order (a sample generator is
//                          then called after the patterns are read)
//   xm::version_0102           as 0x0103, and a pattern header holds its row
//                          count in one byte, rows - 1 (1..256), in 8 bytes
//   adpcm_sample           an 8-bit sample whose reserved header byte is 0xAD
//                          is 4-bit ADPCM: a table of 16 signed deltas, then
//                          (length + 1) / 2 bytes, two points a byte, low
//                          nibble first, each adding its table entry to the
//                          running 8-bit value; the length field counts
//                          points. A 16-bit sample ignores the byte.
//
// Clamped:
//   truncated_header       the file ends inside a pattern, instrument or
//                          sample header: the missing bytes read as zeros.
//                          A pattern whose header is cut is 64 empty rows;
//                          an instrument whose header or sample headers are
//                          cut has no samples; every header after the cut
//                          is read the same way, and the song plays
//   pattern_header_past_end  a pattern header length past the end of the
//                          file: the file ends inside that header (as above)
//   long_song              song length above 256 is 256
//   orders_past_header     order entries beyond the module header's end are 0
//   restart_past_end       restart position at or past the song length is 0
//   zero_rows              a pattern of 0 rows is 64 empty rows
//   odd_pattern_header     a pattern header length other than 9 (8 in
//                          version 0x0102) is honoured (the pattern data
//                          start at its declared end); one below is taken
//                          as 9 (8)
//   pattern_data_bound     cells are read from the pattern's packed data only:
//                          cells past its end (or past the end of the file)
//                          are empty, and the next pattern starts at the
//                          declared end whatever the cells used
//   short_instrument_header  an instrument header size smaller than its
//                          fields continues after the fields
//   instrument_header_past_end  an instrument header size past the end of the
//                          file ends at the end (files are met whose last,
//                          empty instrument is stored shorter than its size
//                          says); any header still to be read is then cut
//                          (truncated_header)
//   sample_header_size     sample headers are read as 40 bytes whatever their
//                          size field says
//   note_range             notes 98..255 are no note (0)
//   note_map_range         note-map entries of 16 or more name an empty slot
//                          (or the last one when all 16 are in use)
//   envelope_points        more than 12 envelope points are 12; sustain and
//                          loop indices past the last point are the last point
//   envelope_level         envelope levels above 64 are 64
//   envelope_ticks         a point's tick below the previous point's is raised
//                          to it
//   sample_volume          sample volumes above 64 are 64
//   loop_past_end          a loop that starts at or past the sample's end is
//                          no loop; one that ends past it ends at the end
//   odd_sample_bytes       a 16-bit sample of an odd byte count skips its
//                          whole block in the file, the odd byte included
//   short_sample_data      without a generator, a sample longer than the rest
//                          of the file is cut to the points present (for
//                          ADPCM: two a byte after a whole table, else none)
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/byte_reader.h"
#include "player/audio_output.h"
#include "player/module_loader_diagnostics.h"
#include "player/sequencer.h"
#include "player/song.h"
#include "player/xm_format.h"

Sample empty_sample{};
Instrument empty_instrument{};

namespace {

constexpr char module_id[] = "Extended Module: ";
constexpr int module_id_length = 17;
constexpr int64_t module_header_offset = 60;
// Header size through default_bpm; the order table follows.
constexpr uint32_t module_header_fields = 20;
constexpr int empty_pattern_rows = 64;
constexpr int64_t version_offset = 58;  // the version word ends the fixed header
constexpr uint32_t pattern_header_length = 9;
constexpr uint32_t short_pattern_header_length = 8;  // version 0x0102
constexpr size_t max_packed_pattern_bytes = 0x10000;  // the size field is 16-bit
constexpr int instrument_name_length = 22;
constexpr int instrument_type_length = 1;
constexpr int sample_name_length = 22;
constexpr int sample_header_length = 40;
constexpr int adpcm_table_size = 16;
// Each sample buffer holds 8 points after the last, for the guard point and
// the mixer's interpolation.
constexpr int guard_points = 8;
constexpr int guard_bytes = 2 * guard_points;
constexpr uint8_t max_instrument_number = 128;
constexpr uint16_t max_envelope_level = 64;
constexpr uint8_t max_sample_volume = 64;
// The built-in song's samples take about 2.7 MB; anything near this bound
// is a damaged length, not music. Fuzzing builds lower it, so that the
// search spends its time on the parser rather than on filling huge samples
// (the paths taken are the same).
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr int64_t max_sample_memory = 4 * 1024 * 1024;
#else
constexpr int64_t max_sample_memory = 128 * 1024 * 1024;
#endif

// The loader's handle on an open file: the callbacks, the handle they gave,
// the file's size (learned once at open, so that every length can be checked
// against what remains) and a sticky flag for reads that came short. Reads
// past the end deliver zeros.
struct ModuleFile {
  FileCallbacks io;
  EmbeddedFileHandle* handle;
  int64_t size;
  bool short_read;

  int64_t tell() {
    int64_t pos = io.tell(handle);
    if (pos < 0) return 0;
    return pos > size ? size : pos;
  }
  int64_t remaining() { return size - tell(); }
  void seek_to(int64_t pos) {
    if (pos < 0) pos = 0;
    if (pos > size) pos = size;
    io.seek(handle, static_cast<int>(pos), 0);
  }
  // Relative, as the data of a generated sample are passed over.
  void skip(int64_t count) {
    int64_t left = remaining();
    if (count > left) count = left;
    if (count > 0) io.seek(handle, static_cast<int>(count), 1);
  }
  void read(void* destination, int64_t count) {
    if (count <= 0) return;
    auto* bytes = static_cast<uint8_t*>(destination);
    int64_t got = io.read(bytes, static_cast<int>(count), handle);
    if (got < 0) got = 0;
    if (got > count) got = count;
    if (got < count) {
      std::memset(bytes + got, 0, static_cast<size_t>(count - got));
      short_read = true;
    }
  }
  uint8_t u8() {
    uint8_t b[1];
    read(b, 1);
    return b[0];
  }
  uint16_t u16() {
    uint8_t b[2];
    read(b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
  }
  uint32_t u32() {
    uint8_t b[4];
    read(b, 4);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  }
};

const char* last_failure = "";
char failure_message[128] = "";

// Names the case that rejected the module (see the list above).
bool reject(const char* why) {
  last_failure = why;
  return false;
}

template <typename T>
T* allocate_zeroed(size_t count) {
  return static_cast<T*>(std::calloc(count > 0 ? count : 1, sizeof(T)));
}

// Invariant for the player: loop_start + loop_length is the point where
// playback wraps, reflects or ends, and it never lies past the last point.
void normalise_loop(Sample& sample) {
  if (sample.loop_kind != xm::loop_none) {
    bool empty_loop = sample.loop_length == 0;
    bool starts_past_end = sample.loop_start >= sample.length;  // loop_past_end
    if (empty_loop || starts_past_end) {
      sample.loop_kind = xm::loop_none;
    } else if (static_cast<uint64_t>(sample.loop_start) + sample.loop_length > sample.length) {
      sample.loop_length = sample.length - sample.loop_start;  // loop_past_end
    }
  }
  if (sample.loop_kind == xm::loop_none) {
    sample.loop_start = 0;
    sample.loop_length = sample.length;
  }
}

uint8_t clamp_u8(uint8_t value, uint8_t limit) { return value > limit ? limit : value; }

void read_envelope(ModuleFile& file, EnvelopePoint* points) {
  for (int k = 0; k < envelope_point_count; ++k) {
    points[k].x = file.u16();
    uint16_t y = file.u16();
    points[k].y = y > max_envelope_level ? max_envelope_level : y;  // envelope_level
  }
}

// envelope_points: the player indexes points up to the count in use and the
// sustain and loop points, so all of them must lie within the 12 stored.
// envelope_ticks: the envelope advances when its tick equals the next
// point's; a point earlier than the one before would never be reached and
// the level would ramp on without end.
void clamp_envelope(EnvelopePoint* envelope, uint8_t& points, uint8_t& type, uint8_t& sustain,
                    uint8_t& loop_start, uint8_t& loop_end) {
  points = clamp_u8(points, envelope_point_count);
  for (int k = 1; k < points; ++k) {
    if (envelope[k].x < envelope[k - 1].x) envelope[k].x = envelope[k - 1].x;
  }
  if (points < 2) type = 0;
  uint8_t last = points > 0 ? static_cast<uint8_t>(points - 1) : 0;
  sustain = clamp_u8(sustain, last);
  loop_start = clamp_u8(loop_start, last);
  loop_end = clamp_u8(loop_end, last);
}

void decode_cell(ByteReader& in, PatternCell& cell) {
  uint8_t b = in.u8();
  if (b & xm::packed_cell) {
    if (b & xm::packed_note) cell.note = in.u8();
    if (b & xm::packed_instrument) cell.instrument = in.u8();
    if (b & xm::packed_volume) cell.volume = in.u8();
    if (b & xm::packed_effect) cell.effect = in.u8();
    if (b & xm::packed_parameter) cell.parameter = in.u8();
  } else {
    cell.note = b;
    cell.instrument = in.u8();
    cell.volume = in.u8();
    cell.effect = in.u8();
    cell.parameter = in.u8();
  }
  if (cell.note == xm::file_key_off_note) {
    cell.note = key_off_note;
  } else if (cell.note > xm::file_key_off_note) {
    cell.note = 0;  // note_range
  }
  if (cell.instrument > max_instrument_number) cell.instrument = 0;
}

// How the version field lays the file out (see the list above).
struct Layout {
  bool instruments_first;  // all instrument and sample headers before the patterns
  bool byte_row_count;     // a pattern header of 8 bytes whose row count is one byte, rows - 1
};

Layout layout_for(uint16_t version) {
  return {version == xm::version_0102 || version == xm::version_0103, version == xm::version_0102};
}

// A pattern whose header the file cuts off is left as 64 empty rows.
bool read_patterns(ModuleFile& file, Song* song, int file_patterns, Layout layout) {
  const size_t channels = static_cast<size_t>(song->channel_count);
  const uint32_t min_header_length = layout.byte_row_count ? short_pattern_header_length : pattern_header_length;
  std::vector<uint8_t> packed(max_packed_pattern_bytes);
  for (int p = 0; p < file_patterns; ++p) {
    int64_t start = file.tell();
    uint32_t header_length = file.u32();
    file.u8();  // packing type: there is only one
    int rows = layout.byte_row_count ? file.u8() + 1 : file.u16();
    int packed_size = file.u16();
    // truncated_header, pattern_header_past_end: the file ends inside this
    // header, so nothing after it is read.
    if (file.short_read || header_length > static_cast<uint64_t>(file.size - start)) {
      file.seek_to(file.size);
      file.short_read = true;
      rows = 0;
      packed_size = 0;
    } else {
      if (header_length < min_header_length) header_length = min_header_length;
      if (rows > xm::max_rows) return reject("too_many_rows");
      file.seek_to(start + header_length);  // odd_pattern_header
    }
    int64_t data_start = file.tell();

    bool zero_rows = rows == 0;
    Pattern& pattern = song->patterns[p];
    pattern.rows = zero_rows ? empty_pattern_rows : rows;  // zero_rows
    pattern.cells = allocate_zeroed<PatternCell>(static_cast<size_t>(pattern.rows) * channels);
    if (pattern.cells == nullptr) return reject("out_of_memory");
    if (packed_size > 0 && !zero_rows) {
      // pattern_data_bound: a truncated file leaves the missing bytes zero,
      // which decode as empty cells.
      file.read(packed.data(), packed_size);
      file.short_read = false;
      ByteReader in(packed.data(), static_cast<size_t>(packed_size));
      size_t cell_count = static_cast<size_t>(rows) * channels;
      for (size_t c = 0; c < cell_count; ++c) decode_cell(in, pattern.cells[c]);
    }
    file.seek_to(data_start + packed_size);
  }
  return true;
}

// What the sample headers say about the data blocks that follow them.
struct StoredSample {
  int64_t file_bytes;  // the block's size in the file
  bool adpcm;
};
using StoredSamples = std::array<StoredSample, max_samples_per_instrument>;

// The instrument's sample records go, and it becomes one without samples.
void make_empty(Instrument& ins) {
  for (int j = 0; j < ins.sample_count; ++j) {
    if (ins.samples[j] != &empty_sample) std::free(ins.samples[j]);
  }
  ins = Instrument{};
  for (Sample*& slot : ins.samples) slot = &empty_sample;
}

// The fields after the sample count, each clamped to what the player can index.
void read_instrument_fields(ModuleFile& file, Instrument& ins) {
  file.u32();  // sample_header_size: always 40
  file.read(ins.note_map, xm::note_count);
  read_envelope(file, ins.volume_envelope);
  read_envelope(file, ins.panning_envelope);
  ins.volume_points = file.u8();
  ins.panning_points = file.u8();
  ins.volume_sustain = file.u8();
  ins.volume_loop_start = file.u8();
  ins.volume_loop_end = file.u8();
  ins.panning_sustain = file.u8();
  ins.panning_loop_start = file.u8();
  ins.panning_loop_end = file.u8();
  ins.volume_type = file.u8();
  ins.panning_type = file.u8();
  ins.vibrato_type = file.u8();
  ins.vibrato_sweep = file.u8();
  ins.vibrato_depth = file.u8();
  ins.vibrato_rate = file.u8();
  ins.fadeout = static_cast<uint16_t>(file.u16() * 2u);
  clamp_envelope(ins.volume_envelope, ins.volume_points, ins.volume_type, ins.volume_sustain, ins.volume_loop_start,
                 ins.volume_loop_end);
  clamp_envelope(ins.panning_envelope, ins.panning_points, ins.panning_type, ins.panning_sustain, ins.panning_loop_start,
                 ins.panning_loop_end);
  // note_map_range: the sequencer plays nothing for a slot of 16 or more;
  // an empty slot keeps that meaning inside the 16 slots.
  uint8_t stray_slot = static_cast<uint8_t>(ins.sample_count < max_samples_per_instrument
                                                ? ins.sample_count
                                                : max_samples_per_instrument - 1);
  for (uint8_t& entry : ins.note_map) {
    if (entry >= max_samples_per_instrument) entry = stray_slot;
  }
}

// One 40-byte sample header, into a new sample record.
bool read_sample_header(ModuleFile& file, Sample*& slot, StoredSample& stored) {
  auto* sample = allocate_zeroed<Sample>(1);
  if (sample == nullptr) return reject("out_of_memory");
  slot = sample;
  uint32_t length = file.u32();
  uint32_t loop_start = file.u32();
  uint32_t loop_length = file.u32();
  sample->volume = clamp_u8(file.u8(), max_sample_volume);  // sample_volume
  sample->finetune = static_cast<int8_t>(file.u8());
  uint8_t type = file.u8();
  sample->panning = file.u8();
  sample->relative_note = static_cast<int8_t>(file.u8());
  uint8_t packing = file.u8();
  file.skip(sample_name_length);

  sample->loop_kind = xm::loop_none;
  sample->bits = 8;
  if (type & xm::sample_type_forward_loop) sample->loop_kind = xm::loop_forward;
  // The ping-pong bit wins over the forward bit.
  if (type & xm::sample_type_ping_pong_loop) sample->loop_kind = xm::loop_ping_pong;
  if (type & xm::sample_type_16_bit) sample->bits = 16;
  stored.adpcm = packing == xm::sample_packing_adpcm && sample->bits == 8;  // adpcm_sample
  stored.file_bytes = length;
  if (stored.adpcm && length > 0) stored.file_bytes = adpcm_table_size + (static_cast<int64_t>(length) + 1) / 2;
  if (sample->bits == 16) {
    length /= 2;
    loop_start /= 2;
    loop_length /= 2;
  }
  sample->length = length;
  sample->loop_start = loop_start;
  sample->loop_length = loop_length;
  normalise_loop(*sample);
  return true;
}

// too_many_samples, said so that the user can find the instrument: its
// number as trackers count them, from 1, and its name in printable ASCII.
bool reject_sample_count(int number, const char (&name)[instrument_name_length], int count) {
  char shown[instrument_name_length + 1];
  int length = 0;
  for (char c : name) {
    if (c == '\0') break;
    shown[length++] = c >= 0x20 && c < 0x7f ? c : '?';
  }
  while (length > 0 && shown[length - 1] == ' ') --length;
  shown[length] = '\0';
  if (length > 0) {
    std::snprintf(failure_message, sizeof failure_message, "instrument %d (\"%s\") has %d samples; at most %d are allowed",
                  number, shown, count, max_samples_per_instrument);
  } else {
    std::snprintf(failure_message, sizeof failure_message, "instrument %d has %d samples; at most %d are allowed",
                  number, count, max_samples_per_instrument);
  }
  return reject("too_many_samples");
}

// Reads instrument `number`'s header (counted from 1) and its sample
// headers. An instrument the end of the file cuts into is left empty, and
// so is every one after it.
bool read_instrument_headers(ModuleFile& file, int number, Instrument& ins, StoredSamples& stored) {
  for (Sample*& slot : ins.samples) slot = &empty_sample;
  stored = {};
  if (file.short_read) return true;  // truncated_header
  int64_t start = file.tell();
  uint32_t header_size = file.u32();
  char name[instrument_name_length];
  file.read(name, instrument_name_length);
  file.skip(instrument_type_length);
  int sample_count = file.u16();
  if (file.short_read) return true;  // truncated_header
  if (header_size > static_cast<uint64_t>(file.size - start)) {
    header_size = static_cast<uint32_t>(file.size - start);  // instrument_header_past_end
  }
  if (sample_count > max_samples_per_instrument) return reject_sample_count(number, name, sample_count);
  ins.sample_count = sample_count;
  if (sample_count > 0) read_instrument_fields(file, ins);
  // short_instrument_header: never back into the fields just read.
  file.seek_to(start + header_size > file.tell() ? start + header_size : file.tell());
  const int64_t headers_end = file.tell() + static_cast<int64_t>(sample_header_length) * sample_count;
  for (int j = 0; j < sample_count; ++j) {
    if (!read_sample_header(file, ins.samples[j], stored[j])) return false;
  }
  if (file.short_read || headers_end > file.size) {  // truncated_header
    make_empty(ins);
    file.short_read = true;
  }
  return true;
}

// adpcm_sample: decodes `length` points of 4-bit ADPCM into `buffer` as
// 8-bit values. The packed bytes are read into the buffer's upper part
// (from byte `length`), which the decoding never overtakes: it writes byte
// k while reading byte length + k / 2.
void read_adpcm(ModuleFile& file, uint8_t* buffer, uint32_t length) {
  int8_t table[adpcm_table_size];
  file.read(table, adpcm_table_size);
  uint8_t* packed = buffer + length;
  file.read(packed, (static_cast<int64_t>(length) + 1) / 2);
  int8_t value = 0;
  for (uint32_t k = 0; k < length; ++k) {
    uint8_t byte = packed[k / 2];
    uint8_t nibble = k % 2 == 0 ? byte & 0x0f : byte >> 4;
    value = static_cast<int8_t>(value + table[nibble]);
    buffer[k] = static_cast<uint8_t>(value);
  }
}

// The generated samples of a load, collected while the file is read and
// filled once the whole file is accepted (all in one batch where the caller
// gives a batch callback, so that they can be rendered side by side).
struct PendingSamples {
  SampleGenJob* jobs = nullptr;
  Sample** samples = nullptr;
  int count = 0;
};

// Turns a filled buffer into the sample's 16-bit points with its guard
// point: 8-bit points are scaled into memory of their own, 16-bit words
// converted in place; delta-coded data (the file's plain form) are decoded.
// False (and the buffer freed) when memory runs out.
bool finish_sample(Sample& sample, uint8_t* buffer, bool delta_coded) {
  int16_t* data;
  if (sample.bits == 8) {
    data = allocate_zeroed<int16_t>(static_cast<size_t>(sample.length) + guard_points);
    if (data == nullptr) {
      std::free(buffer);
      return false;
    }
    for (uint32_t k = 0; k < sample.length; ++k) {
      data[k] = static_cast<int16_t>(static_cast<int8_t>(buffer[k]) * 256);
    }
    std::free(buffer);
    sample.bits = 16;
  } else {
    // The file's words are little-endian whatever the host's order; the
    // conversion runs in place, each word read before it is written, and on
    // a little-endian host there is nothing to convert.
    data = reinterpret_cast<int16_t*>(buffer);
    if constexpr (std::endian::native != std::endian::little) {
      for (uint32_t k = 0; k < sample.length; ++k) {
        uint16_t word = static_cast<uint16_t>(buffer[2 * k] | (buffer[2 * k + 1] << 8));
        data[k] = static_cast<int16_t>(word);
      }
    }
  }
  sample.data = data;

  if (delta_coded) {
    // Delta decoding over 16-bit values with wrap-around; for 8-bit
    // samples this runs on the scaled values, which equals decoding the
    // bytes and then scaling.
    uint16_t sum = 0;
    for (uint32_t k = 0; k < sample.length; ++k) {
      sum = static_cast<uint16_t>(sum + static_cast<uint16_t>(data[k]));
      data[k] = static_cast<int16_t>(sum);
    }
  }

  // Guard point, so that interpolation across the loop end reads the
  // neighbour playback will actually move to.
  uint32_t loop_end = sample.loop_start + sample.loop_length;
  if (sample.loop_kind == xm::loop_ping_pong) {
    data[loop_end] = data[loop_end - 1];
  } else if (sample.loop_kind == xm::loop_forward) {
    data[loop_end] = data[sample.loop_start];
  }
  return true;
}

// Reads one sample's data and makes it 16-bit PCM with its guard point, or,
// for a generated sample, sets its buffer aside for generate_samples. The
// file position ends after the sample's block.
bool read_sample_data(ModuleFile& file, Song* song, int index, int j, const StoredSample& stored,
                      int64_t& sample_memory, PendingSamples& jobs) {
  Sample& sample = *song->instruments[index].samples[j];
  if (sample.length == 0) {
    file.skip(stored.file_bytes);
    return true;
  }
  const int bytes_per_point = sample.bits / 8;
  const bool generated = song->sample_gen_callback != nullptr || song->sample_batch_callback != nullptr;
  if (!generated && stored.file_bytes > file.remaining()) {
    // short_sample_data
    int64_t present = file.remaining();
    if (stored.adpcm) {
      present = present > adpcm_table_size ? 2 * (present - adpcm_table_size) : 0;
      if (present > sample.length) present = sample.length;
    } else {
      present /= bytes_per_point;
    }
    sample.length = static_cast<uint32_t>(present);
    normalise_loop(sample);
    if (sample.length == 0) {
      file.skip(stored.file_bytes);
      return true;
    }
  }
  const int64_t buffer_bytes = 2 * static_cast<int64_t>(sample.length) + guard_bytes;
  sample_memory += buffer_bytes;
  if (sample_memory > max_sample_memory) return reject("sample_memory");
  auto* buffer = allocate_zeroed<uint8_t>(static_cast<size_t>(buffer_bytes));
  if (buffer == nullptr) return reject("out_of_memory");
  const int byte_count = static_cast<int>(sample.length) * bytes_per_point;
  int64_t block_start = file.tell();
  if (generated) {
    // Generated after the whole file is read; the buffer stands as the
    // sample's data until then, so that a load rejected before it frees it
    // with the rest.
    sample.data = reinterpret_cast<int16_t*>(buffer);
    jobs.jobs[jobs.count] = SampleGenJob{buffer, byte_count, sample.bits, index, j};
    jobs.samples[jobs.count] = &sample;
    ++jobs.count;
    file.seek_to(block_start + stored.file_bytes);
    return true;
  }
  bool short_before = file.short_read;
  if (stored.adpcm) {
    read_adpcm(file, buffer, sample.length);
  } else {
    file.read(buffer, byte_count);
  }
  file.short_read = short_before;
  file.seek_to(block_start + stored.file_bytes);
  // ADPCM data are values already.
  if (!finish_sample(sample, buffer, !stored.adpcm)) return reject("out_of_memory");
  return true;
}

bool read_instrument_data(ModuleFile& file, Song* song, int index, const StoredSamples& stored,
                          int64_t& sample_memory, PendingSamples& jobs) {
  for (int j = 0; j < song->instruments[index].sample_count; ++j) {
    if (!read_sample_data(file, song, index, j, stored[j], sample_memory, jobs)) return false;
  }
  return true;
}

bool parse(ModuleFile& file, Song* song, PendingSamples& jobs) {
  file.seek_to(0);
  char id[module_id_length];
  file.read(id, module_id_length);
  if (file.short_read || std::memcmp(id, module_id, module_id_length) != 0) return reject("bad_id");

  song->tick_routine = sequencer_tick;
  song->initial_global_volume = 64;

  file.seek_to(version_offset);
  const Layout layout = layout_for(file.u16());
  uint32_t header_size = file.u32();
  int song_length = file.u16();
  int restart_position = file.u16();
  int channel_count = file.u16();
  int file_patterns = file.u16();
  int instrument_count = file.u16();
  song->flags = static_cast<int16_t>(file.u16());
  song->default_speed = static_cast<int16_t>(file.u16());
  song->default_bpm = static_cast<int16_t>(file.u16());
  // A file that ends inside these fields fails one of the two checks below.
  if (header_size < module_header_fields) return reject("header_too_short");
  if (module_header_offset + header_size > file.size) return reject("header_past_end");
  // orders_past_header: most writers store only song_length orders, so the
  // table ends where the header does and what follows is pattern data.
  uint32_t stored_orders = header_size - module_header_fields;
  file.read(song->orders, stored_orders < 256 ? stored_orders : 256);
  file.seek_to(module_header_offset + header_size);

  if (song_length == 0) return reject("no_orders");
  if (song_length > 256) song_length = 256;  // long_song
  if (restart_position >= song_length) restart_position = 0;  // restart_past_end
  if (channel_count < 1 || channel_count > xm::max_channels) return reject("bad_channel_count");
  if (file_patterns > xm::max_patterns) return reject("too_many_patterns");
  if (instrument_count > xm::max_instruments) return reject("too_many_instruments");
  song->song_length = static_cast<int16_t>(song_length);
  song->restart_position = static_cast<int16_t>(restart_position);
  song->channel_count = static_cast<int16_t>(channel_count);
  song->instrument_count = static_cast<int16_t>(instrument_count);

  int referenced = 0;
  for (int k = 0; k < song_length; ++k) {
    if (song->orders[k] + 1 > referenced) referenced = song->orders[k] + 1;
  }
  song->referenced_patterns = referenced;
  song->pattern_slots = file_patterns > referenced ? file_patterns : referenced;
  song->patterns = allocate_zeroed<Pattern>(static_cast<size_t>(song->pattern_slots));
  if (song->patterns == nullptr) return reject("out_of_memory");

  song->instruments = allocate_zeroed<Instrument>(static_cast<size_t>(instrument_count));
  if (song->instruments == nullptr) return reject("out_of_memory");
  if (song->sample_gen_callback || song->sample_batch_callback) {
    const size_t most = static_cast<size_t>(instrument_count) * max_samples_per_instrument;
    jobs.jobs = allocate_zeroed<SampleGenJob>(most);
    jobs.samples = allocate_zeroed<Sample*>(most);
    if (jobs.jobs == nullptr || jobs.samples == nullptr) return reject("out_of_memory");
  }
  int64_t sample_memory = 0;
  if (layout.instruments_first) {
    // The data blocks follow the patterns, so each instrument's sample
    // headers are kept until then.
    std::vector<StoredSamples> stored(static_cast<size_t>(instrument_count));
    for (int i = 0; i < instrument_count; ++i) {
      if (!read_instrument_headers(file, i + 1, song->instruments[i], stored[i])) return false;
    }
    if (!read_patterns(file, song, file_patterns, layout)) return false;
    for (int i = 0; i < instrument_count; ++i) {
      if (!read_instrument_data(file, song, i, stored[i], sample_memory, jobs)) return false;
    }
  } else {
    if (!read_patterns(file, song, file_patterns, layout)) return false;
    for (int i = 0; i < instrument_count; ++i) {
      StoredSamples stored;
      if (!read_instrument_headers(file, i + 1, song->instruments[i], stored)) return false;
      if (!read_instrument_data(file, song, i, stored, sample_memory, jobs)) return false;
    }
  }
  for (int p = file_patterns; p < referenced; ++p) {
    song->patterns[p].rows = empty_pattern_rows;
    song->patterns[p].cells =
        allocate_zeroed<PatternCell>(static_cast<size_t>(empty_pattern_rows) * channel_count);
    if (song->patterns[p].cells == nullptr) return reject("out_of_memory");
  }
  return true;
}

// Fills the samples read as generated, in file order, then finishes them.
bool generate_samples(Song* song, const SampleGenJob* jobs, Sample* const* samples, int count) {
  if (count == 0) return true;
  if (song->sample_batch_callback) {
    song->sample_batch_callback(jobs, count);
  } else {
    for (int k = 0; k < count; ++k) {
      const SampleGenJob& job = jobs[k];
      song->sample_gen_callback(job.buffer, job.byte_count, job.bits, job.instrument_index, job.sample_index);
    }
  }
  for (int k = 0; k < count; ++k) {
    Sample& sample = *samples[k];
    sample.data = nullptr;
    if (!finish_sample(sample, jobs[k].buffer, false)) {
      // The buffers of the samples after this one still stand as their data.
      return reject("out_of_memory");
    }
  }
  return true;
}

Song* load(const char* name, SampleGenCallback sample_gen, SampleBatchCallback sample_batch,
           bool deferred) {
  last_failure = "";
  failure_message[0] = '\0';
  const FileCallbacks* io = file_callbacks();
  if (io == nullptr) {
    last_failure = "no_file_callbacks";
    return nullptr;
  }
  auto* song = allocate_zeroed<Song>(1);
  if (song == nullptr) return nullptr;
  EmbeddedFileHandle* handle = io->open(name);
  if (handle == nullptr) {
    last_failure = "open_failed";
    std::free(song);
    return nullptr;
  }
  ModuleFile file{*io, handle, 0, false};
  io->seek(handle, 0, 2);
  int end = io->tell(handle);
  file.size = end > 0 ? end : 0;

  song->sample_gen_callback = sample_gen;
  song->sample_batch_callback = sample_batch;
  PendingSamples jobs;
  bool ok = parse(file, song, jobs);
  io->close(handle);
  if (ok && deferred && jobs.count > 0) {
    // The song keeps the list; module_make_samples works through it.
    song->pending_jobs = jobs.jobs;
    song->pending_samples = jobs.samples;
    song->pending_count = jobs.count;
    return song;
  }
  ok = ok && generate_samples(song, jobs.jobs, jobs.samples, jobs.count);
  std::free(jobs.jobs);
  std::free(jobs.samples);
  if (!ok) {
    module_free(song);
    return nullptr;
  }
  return song;
}

void free_pending(Song* song) {
  std::free(song->pending_jobs);
  std::free(song->pending_samples);
  song->pending_jobs = nullptr;
  song->pending_samples = nullptr;
  song->pending_count = 0;
}

}  // namespace

Song* module_load(const char* name, SampleGenCallback sample_gen) {
  return load(name, sample_gen, nullptr, false);
}

Song* module_load_batched(const char* name, SampleBatchCallback sample_batch) {
  return load(name, nullptr, sample_batch, false);
}

Song* module_load_deferred(const char* name, SampleBatchCallback sample_batch) {
  return load(name, nullptr, sample_batch, true);
}

bool module_make_samples(Song* song) {
  if (song == nullptr) return false;
  if (song->pending_count == 0) return !song->unplayable;
  const bool ok =
      generate_samples(song, song->pending_jobs, song->pending_samples, song->pending_count);
  free_pending(song);
  // A sample left unfinished stands as silence of its full length; the
  // song is not fit to play.
  if (!ok) song->unplayable = true;
  return ok;
}

const char* module_load_failure() { return last_failure; }

const char* module_load_failure_message() { return failure_message; }

bool module_free(Song* song) {
  if (song == nullptr) return false;
  player_stop(song);
  free_pending(song);
  if (song->instruments) {
    for (int i = 0; i < song->instrument_count; ++i) {
      Instrument& ins = song->instruments[i];
      for (int j = 0; j < ins.sample_count && j < max_samples_per_instrument; ++j) {
        Sample* sample = ins.samples[j];
        if (sample == nullptr || sample == &empty_sample) continue;
        std::free(sample->data);
        std::free(sample);
      }
    }
    std::free(song->instruments);
  }
  if (song->patterns) {
    for (int p = 0; p < song->pattern_slots; ++p) std::free(song->patterns[p].cells);
    std::free(song->patterns);
  }
  std::free(song);
  return true;
}
