// The Extended Module loader: reads the file through the registered file
// callbacks, unpacks every pattern into plain cells and turns every sample
// into 16-bit PCM, taken from the file or asked of the sample generator.
//
// Whatever the bytes, the loader stays inside its buffers and allocates a
// bounded amount; a module it cannot make safe to play is rejected (null).
// The rejected and clamped cases, each proved by a fixture in
// tests/player/loader_robustness_test.cpp:
//
// Rejected:
//   bad_id                 the first 17 bytes are not "Extended Module: "
//   header_past_end        the module header length runs past the end of the file
//   header_too_short       the module header length cannot hold its own fields
//   no_orders              song length 0: there is nothing to play
//   bad_channel_count      channel count 0 or above 32 (the player keeps 32)
//   too_many_patterns      more than 256 patterns (orders are bytes)
//   too_many_instruments   more than 128 instruments (cells name at most 128)
//   too_many_rows          a pattern of more than 256 rows
//   pattern_header_past_end  a pattern header length runs past the end of the file
//   too_many_samples       an instrument with more than 16 samples
//   truncated_header       the file ends inside a pattern, instrument or
//                          sample header
//   sample_memory          the samples would need more than max_sample_memory
//
// Clamped:
//   long_song              song length above 256 is 256
//   orders_past_header     order entries beyond the module header's end are 0
//   restart_past_end       restart position at or past the song length is 0
//   zero_rows              a pattern of 0 rows is 64 empty rows
//   odd_pattern_header     a pattern header length other than 9 is honoured
//                          (the pattern data start at its declared end); one
//                          below 9 is taken as 9
//   pattern_data_bound     cells are read from the pattern's packed data only:
//                          cells past its end (or past the end of the file)
//                          are empty, and the next pattern starts at the
//                          declared end whatever the cells used
//   short_instrument_header  an instrument header size smaller than its
//                          fields continues after the fields
//   instrument_header_past_end  an instrument header size past the end of the
//                          file ends at the end (files are met whose last,
//                          empty instrument is stored shorter than its size
//                          says); any header still to be read is then
//                          truncated_header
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
//                          of the file is cut to the points present
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/byte_reader.h"
#include "player/audio_output.h"
#include "player/module_loader_diagnostics.h"
#include "player/sequencer.h"
#include "player/song.h"

Sample empty_sample{};
Instrument empty_instrument{};

namespace {

constexpr char module_id[] = "Extended Module: ";
constexpr int module_id_length = 17;
constexpr int64_t module_header_offset = 60;
// Header size through default_bpm; the order table follows.
constexpr uint32_t module_header_fields = 20;
constexpr int max_channels = 32;
constexpr int max_patterns = 256;
constexpr int max_instruments = 128;
constexpr int max_rows = 256;
constexpr int empty_pattern_rows = 64;
constexpr uint32_t pattern_header_length = 9;
constexpr int note_count = 96;
constexpr uint8_t file_key_off_note = 97;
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
  if (sample.loop_kind != 1) {
    bool empty_loop = sample.loop_length == 0;
    bool starts_past_end = sample.loop_start >= sample.length;  // loop_past_end
    if (empty_loop || starts_past_end) {
      sample.loop_kind = 1;
    } else if (static_cast<uint64_t>(sample.loop_start) + sample.loop_length > sample.length) {
      sample.loop_length = sample.length - sample.loop_start;  // loop_past_end
    }
  }
  if (sample.loop_kind == 1) {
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
  if (b & 0x80) {
    if (b & 0x01) cell.note = in.u8();
    if (b & 0x02) cell.instrument = in.u8();
    if (b & 0x04) cell.volume = in.u8();
    if (b & 0x08) cell.effect = in.u8();
    if (b & 0x10) cell.parameter = in.u8();
  } else {
    cell.note = b;
    cell.instrument = in.u8();
    cell.volume = in.u8();
    cell.effect = in.u8();
    cell.parameter = in.u8();
  }
  if (cell.note == file_key_off_note) {
    cell.note = key_off_note;
  } else if (cell.note > file_key_off_note) {
    cell.note = 0;  // note_range
  }
  if (cell.instrument > max_instrument_number) cell.instrument = 0;
}

bool read_patterns(ModuleFile& file, Song* song, int file_patterns) {
  const size_t channels = static_cast<size_t>(song->channel_count);
  std::vector<uint8_t> packed(0x10000);
  for (int p = 0; p < file_patterns; ++p) {
    int64_t start = file.tell();
    uint32_t header_length = file.u32();
    file.u8();  // packing type: there is only one
    int rows = file.u16();
    int packed_size = file.u16();
    if (file.short_read) return reject("truncated_header");
    if (header_length > static_cast<uint64_t>(file.size - start)) {
      return reject("pattern_header_past_end");
    }
    if (header_length < pattern_header_length) header_length = pattern_header_length;
    if (rows > max_rows) return reject("too_many_rows");
    file.seek_to(start + header_length);  // odd_pattern_header
    int64_t data_start = file.tell();

    bool zero_rows = rows == 0;
    Pattern& pattern = song->patterns[p];
    pattern.rows = zero_rows ? empty_pattern_rows : rows;  // zero_rows
    pattern.cells = allocate_zeroed<PatternCell>(static_cast<size_t>(pattern.rows) * channels);
    if (pattern.cells == nullptr) return reject("out_of_memory");
    if (packed_size > 0 && !zero_rows) {
      // pattern_data_bound: a truncated file leaves the missing bytes zero,
      // which decode as empty cells.
      bool short_before = file.short_read;
      file.read(packed.data(), packed_size);
      file.short_read = short_before;
      ByteReader in(packed.data(), static_cast<size_t>(packed_size));
      size_t cell_count = static_cast<size_t>(rows) * channels;
      for (size_t c = 0; c < cell_count; ++c) decode_cell(in, pattern.cells[c]);
    }
    file.seek_to(data_start + packed_size);
  }
  return true;
}

// The generated samples of a load, collected while the file is read.
struct PendingSamples {
  SampleGenJob* jobs = nullptr;
  Sample** samples = nullptr;
  int count = 0;
};

// Turns a filled buffer into the sample's 16-bit points: 8-bit points are
// scaled into memory of their own, 16-bit words converted in place; data
// from the file are delta-decoded; then the guard point. False (and the
// buffer freed) when memory runs out.
bool finish_sample(Sample& sample, uint8_t* buffer, bool generated) {
  int16_t* data;
  if (sample.bits == 8) {
    data = allocate_zeroed<int16_t>(static_cast<size_t>(sample.length) + 8);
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

  if (!generated) {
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
  if (sample.loop_kind == 4) {
    data[loop_end] = data[loop_end - 1];
  } else if (sample.loop_kind == 2) {
    data[loop_end] = data[sample.loop_start];
  }
  return true;
}

// Reads one instrument's header and sample headers, then fills its samples.
bool read_instrument(ModuleFile& file, Song* song, int index, int64_t& sample_memory,
                     PendingSamples& jobs) {
  Instrument& ins = song->instruments[index];
  int64_t start = file.tell();
  uint32_t header_size = file.u32();
  file.skip(23);  // name and type
  int sample_count = file.u16();
  if (file.short_read) return reject("truncated_header");
  if (header_size > static_cast<uint64_t>(file.size - start)) {
    header_size = static_cast<uint32_t>(file.size - start);  // instrument_header_past_end
  }
  if (sample_count > max_samples_per_instrument) return reject("too_many_samples");
  ins.sample_count = sample_count;
  for (Sample*& slot : ins.samples) slot = &empty_sample;
  if (sample_count == 0) {
    // short_instrument_header: never back into the fields just read.
    file.seek_to(start + header_size > file.tell() ? start + header_size : file.tell());
    return true;
  }

  file.u32();  // sample_header_size: always 40
  file.read(ins.note_map, note_count);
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
  if (file.short_read) return reject("truncated_header");
  clamp_envelope(ins.volume_envelope, ins.volume_points, ins.volume_type, ins.volume_sustain, ins.volume_loop_start,
                 ins.volume_loop_end);
  clamp_envelope(ins.panning_envelope, ins.panning_points, ins.panning_type, ins.panning_sustain, ins.panning_loop_start,
                 ins.panning_loop_end);
  // note_map_range: the sequencer plays nothing for a slot of 16 or more;
  // an empty slot keeps that meaning inside the 16 slots.
  uint8_t stray_slot = static_cast<uint8_t>(sample_count < max_samples_per_instrument
                                                ? sample_count
                                                : max_samples_per_instrument - 1);
  for (uint8_t& entry : ins.note_map) {
    if (entry >= max_samples_per_instrument) entry = stray_slot;
  }
  file.seek_to(start + header_size > file.tell() ? start + header_size : file.tell());

  // The bytes each sample occupies in the file, which for an odd-sized 16-bit
  // sample is one more than its points take.
  uint32_t file_bytes[max_samples_per_instrument] = {};
  for (int j = 0; j < sample_count; ++j) {
    auto* sample = allocate_zeroed<Sample>(1);
    if (sample == nullptr) return reject("out_of_memory");
    ins.samples[j] = sample;
    uint32_t length = file.u32();
    uint32_t loop_start = file.u32();
    uint32_t loop_length = file.u32();
    sample->volume = clamp_u8(file.u8(), max_sample_volume);  // sample_volume
    sample->finetune = static_cast<int8_t>(file.u8());
    uint8_t type = file.u8();
    sample->panning = file.u8();
    sample->relative_note = static_cast<int8_t>(file.u8());
    file.skip(23);  // reserved byte and name
    if (file.short_read) return reject("truncated_header");

    sample->loop_kind = 1;
    sample->bits = 8;
    if (type & 0x01) sample->loop_kind = 2;
    if (type & 0x02) sample->loop_kind = 4;
    if (type & 0x10) sample->bits = 16;
    file_bytes[j] = length;
    if (sample->bits == 16) {
      length /= 2;
      loop_start /= 2;
      loop_length /= 2;
    }
    sample->length = length;
    sample->loop_start = loop_start;
    sample->loop_length = loop_length;
    normalise_loop(*sample);
  }

  for (int j = 0; j < sample_count; ++j) {
    Sample& sample = *ins.samples[j];
    if (sample.length == 0) {
      file.skip(file_bytes[j]);
      continue;
    }
    const int bytes_per_point = sample.bits / 8;
    bool generated = song->sample_gen_callback != nullptr || song->sample_batch_callback != nullptr;
    if (!generated && file_bytes[j] > static_cast<uint64_t>(file.remaining())) {
      // short_sample_data
      sample.length = static_cast<uint32_t>(file.remaining() / bytes_per_point);
      normalise_loop(sample);
      if (sample.length == 0) {
        file.skip(file_bytes[j]);
        continue;
      }
    }
    const int64_t buffer_bytes = 2 * static_cast<int64_t>(sample.length) + 16;
    sample_memory += buffer_bytes;
    if (sample_memory > max_sample_memory) return reject("sample_memory");
    auto* buffer = allocate_zeroed<uint8_t>(static_cast<size_t>(buffer_bytes));
    if (buffer == nullptr) return reject("out_of_memory");
    const int byte_count = static_cast<int>(sample.length) * bytes_per_point;
    if (generated) {
      // Generated after the whole file is read, all samples in one go; the
      // buffer stands as the sample's data until then, so that a load
      // rejected before it frees it with the rest.
      sample.data = reinterpret_cast<int16_t*>(buffer);
      jobs.jobs[jobs.count] = SampleGenJob{buffer, byte_count, sample.bits, index, j};
      jobs.samples[jobs.count] = &sample;
      ++jobs.count;
      file.skip(file_bytes[j]);
      continue;
    }
    bool short_before = file.short_read;
    file.read(buffer, byte_count);
    file.short_read = short_before;
    file.skip(static_cast<int64_t>(file_bytes[j]) - byte_count);
    if (!finish_sample(sample, buffer, false)) return reject("out_of_memory");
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

  file.seek_to(module_header_offset);
  uint32_t header_size = file.u32();
  int song_length = file.u16();
  int restart_position = file.u16();
  int channel_count = file.u16();
  int file_patterns = file.u16();
  int instrument_count = file.u16();
  song->flags = static_cast<int16_t>(file.u16());
  song->default_speed = static_cast<int16_t>(file.u16());
  song->default_bpm = static_cast<int16_t>(file.u16());
  if (file.short_read) return reject("truncated_header");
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
  if (channel_count < 1 || channel_count > max_channels) return reject("bad_channel_count");
  if (file_patterns > max_patterns) return reject("too_many_patterns");
  if (instrument_count > max_instruments) return reject("too_many_instruments");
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

  if (!read_patterns(file, song, file_patterns)) return false;
  for (int p = file_patterns; p < referenced; ++p) {
    song->patterns[p].rows = empty_pattern_rows;
    song->patterns[p].cells =
        allocate_zeroed<PatternCell>(static_cast<size_t>(empty_pattern_rows) * channel_count);
    if (song->patterns[p].cells == nullptr) return reject("out_of_memory");
  }

  song->instruments = allocate_zeroed<Instrument>(static_cast<size_t>(instrument_count));
  if (song->instruments == nullptr) return reject("out_of_memory");
  if (song->sample_gen_callback || song->sample_batch_callback) {
    const size_t most = static_cast<size_t>(instrument_count) * max_samples_per_instrument;
    jobs.jobs = allocate_zeroed<SampleGenJob>(most);
    jobs.samples = allocate_zeroed<Sample*>(most);
    if (jobs.jobs == nullptr || jobs.samples == nullptr) return reject("out_of_memory");
  }
  int64_t sample_memory = 0;
  for (int i = 0; i < instrument_count; ++i) {
    if (!read_instrument(file, song, i, sample_memory, jobs)) return false;
  }
  return true;
}

// Fills the samples read as generated, in file order, then finishes them.
bool generate_samples(Song* song, PendingSamples& jobs) {
  if (jobs.count == 0) return true;
  if (song->sample_batch_callback) {
    song->sample_batch_callback(jobs.jobs, jobs.count);
  } else {
    for (int k = 0; k < jobs.count; ++k) {
      const SampleGenJob& job = jobs.jobs[k];
      song->sample_gen_callback(job.buffer, job.byte_count, job.bits, job.instrument_index,
                                job.sample_index);
    }
  }
  for (int k = 0; k < jobs.count; ++k) {
    Sample& sample = *jobs.samples[k];
    sample.data = nullptr;
    if (!finish_sample(sample, jobs.jobs[k].buffer, true)) {
      // The buffers of the samples after this one still stand as their data.
      return reject("out_of_memory");
    }
  }
  return true;
}

}  // namespace

namespace {

Song* load(const char* name, SampleGenCallback sample_gen, SampleBatchCallback sample_batch) {
  last_failure = "";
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
  ok = ok && generate_samples(song, jobs);
  std::free(jobs.jobs);
  std::free(jobs.samples);
  if (!ok) {
    module_free(song);
    return nullptr;
  }
  return song;
}

}  // namespace

Song* module_load(const char* name, SampleGenCallback sample_gen) {
  return load(name, sample_gen, nullptr);
}

Song* module_load_batched(const char* name, SampleBatchCallback sample_batch) {
  return load(name, nullptr, sample_batch);
}

const char* module_load_failure() { return last_failure; }

bool module_free(Song* song) {
  if (song == nullptr) return false;
  player_stop(song);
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
