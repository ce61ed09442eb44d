// A small Extended Module writer: builds a module in memory from a
// description, so that a caller states the fields it is about and gets a
// complete, well-formed file around them. The song compiler writes the
// built-in song with it; the tests write their modules with it. Every field of the format
// can also be overridden to write the odd and damaged files a loader meets.
//
// Usage:
//   XmModule m;                          // 4 channels, order list {0}, speed 6, BPM 125
//   m.patterns.push_back({.rows = 16});
//   m.set_cell(0, 0, 0, {.note = 49, .instrument = 1});
//   XmInstrument& ins = m.instruments.emplace_back();
//   ins.samples.push_back({.points = {0, 10, 20}, .loop = XmLoop::forward, .loop_length = 3});
//   std::vector<uint8_t> bytes = xm_write(m);
//
// Sample lengths and loop points are given in points; the writer converts
// them to the bytes the format stores (twice the points for 16-bit samples)
// and delta-codes the data as the format does. Overrides (std::optional)
// replace the value the writer would compute, nothing else.
//
// The version field chooses the layout: 0x0104 (the default) stores the
// patterns, then each instrument with its sample headers and its sample
// data; 0x0102 and 0x0103 store every instrument with its sample headers
// first, then the patterns, then the sample data of all instruments; 0x0102
// also stores a pattern's row count as one byte, rows - 1, in a pattern
// header of 8 bytes. Any other version is written in the 0x0104 layout.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "player/xm_format.h"

struct XmCell {
  uint8_t note = 0;  // as stored in the file: 97 is key-off
  uint8_t instrument = 0;
  uint8_t volume = 0;
  uint8_t effect = 0;
  uint8_t parameter = 0;
};

struct XmPattern {
  int rows = 64;
  // rows x channels cells, row-major; missing trailing cells are empty. Use
  // XmModule::set_cell to fill single cells.
  std::vector<XmCell> cells;
  // false: the packed form (a flag byte 0x80 | present fields, then those
  // fields); true: every cell as five plain bytes (notes must be below 128).
  bool plain = false;
  // In the packed form, a cell with all five fields present is written as
  // its five plain bytes, one shorter, as trackers do.
  bool full_cells_plain = false;
  // Written as the header length field; the header is padded with zeros (or
  // cut) to that many bytes. Default 9 (8 in version 0x0102).
  std::optional<uint32_t> header_length;
  // Written as the length field instead, while the header keeps the bytes
  // above: a header that lies about its length.
  std::optional<uint32_t> header_length_field;
  // Replaces the declared packed size; the data written stay the same.
  std::optional<uint16_t> packed_size;
  // Replaces the encoded cell data. A pattern with no non-empty cell and no
  // raw data is written with packed size 0 and no data, as trackers do.
  std::optional<std::vector<uint8_t>> raw_data;
};

enum class XmLoop : uint8_t { none = 0, forward = 1, ping_pong = 2, both = 3 };

struct XmSample {
  bool sixteen_bit = false;
  // The PCM values; an 8-bit sample stores each value's low byte.
  std::vector<int16_t> points;
  XmLoop loop = XmLoop::none;
  uint32_t loop_start = 0;   // points
  uint32_t loop_length = 0;  // points
  uint8_t volume = 64;
  int8_t finetune = 0;
  uint8_t panning = 128;
  int8_t relative_note = 0;
  std::string name;
  // true: data delta-coded as the format stores them; false: the values as
  // they stand (the bytes a generator-backed song carries are ignored anyway).
  bool delta = true;
  // An 8-bit sample packed as 4-bit ADPCM: the reserved byte is 0xAD and
  // the data are a table of 16 signed deltas, then one nibble a point (the
  // low nibble first), each naming the table entry added to the previous
  // point. The table is made of the sample's distinct deltas in order of
  // appearance; a sample needing more than 16 keeps the first 16 and takes
  // the entry nearest to each point for the rest. The length field stays
  // the point count (the data take 16 + (points + 1) / 2 bytes).
  bool adpcm = false;
  // Replaces the reserved byte of the sample header (0xAD with adpcm).
  std::optional<uint8_t> reserved;
  // Header field overrides, in bytes as stored.
  std::optional<uint32_t> length_bytes;
  std::optional<uint32_t> loop_start_bytes;
  std::optional<uint32_t> loop_length_bytes;
  std::optional<uint8_t> type;  // replaces the type byte (bit 0/1 loop, bit 4 16-bit)
  // Replaces the data block written after the sample headers.
  std::optional<std::vector<uint8_t>> raw_data;
};

struct XmEnvelope {
  std::vector<std::pair<uint16_t, uint16_t>> points;  // (tick, level); at most 12 are written
  uint8_t sustain = 0;
  uint8_t loop_start = 0;
  uint8_t loop_end = 0;
  uint8_t type = 0;  // bit 0 on, bit 1 sustain, bit 2 loop
  std::optional<uint8_t> point_count;  // replaces points.size() as the stored count
};

struct XmInstrument {
  std::string name;
  std::vector<XmSample> samples;
  std::array<uint8_t, 96> note_map{};  // sample slot per note
  XmEnvelope volume_envelope;
  XmEnvelope panning_envelope;
  uint8_t vibrato_type = 0;
  uint8_t vibrato_sweep = 0;
  uint8_t vibrato_depth = 0;
  uint8_t vibrato_rate = 0;
  uint16_t fadeout = 0;  // as stored in the file
  // The header size field; the header is padded with zeros (or cut) to that
  // many bytes. Default 263 with samples, 29 without.
  std::optional<uint32_t> header_size;
  // Written as the size field instead, while the header keeps the bytes above.
  std::optional<uint32_t> header_size_field;
  std::optional<uint32_t> sample_header_size;  // the field only; headers stay 40 bytes
  std::optional<uint16_t> sample_count;        // replaces samples.size() as the stored count
};

struct XmModule {
  std::string id = "Extended Module: ";  // the first 17 bytes (padded or cut to 17)
  std::string name = "test";           // 20 bytes, padded with zeros
  std::string tracker = "xm_writer";   // 20 bytes, padded with zeros
  uint16_t version = xm::version_0104;  // also chooses the layout (above)
  int channels = 4;
  std::vector<uint8_t> orders = {0};
  uint16_t restart_position = 0;
  uint16_t flags = 1;  // linear frequency table
  uint16_t speed = 6;
  uint16_t bpm = 125;
  std::vector<XmPattern> patterns;
  std::vector<XmInstrument> instruments;
  // The header size field (from offset 60); the header is padded with zeros
  // (or cut) to that many bytes. Default 276: 20 bytes of fields and 256 orders.
  std::optional<uint32_t> header_size;
  // Written as the size field instead, while the header keeps the bytes above.
  std::optional<uint32_t> header_size_field;
  std::optional<uint16_t> song_length;       // replaces orders.size()
  std::optional<uint16_t> channel_count;     // replaces channels as stored (cells still use channels)
  std::optional<uint16_t> pattern_count;     // replaces patterns.size() as stored
  std::optional<uint16_t> instrument_count;  // replaces instruments.size() as stored

  // Sets one cell of pattern `pattern`, growing its cell list as needed.
  void set_cell(int pattern, int row, int channel, XmCell cell);
};

// The module as the bytes of an XM file.
std::vector<uint8_t> xm_write(const XmModule& module);

