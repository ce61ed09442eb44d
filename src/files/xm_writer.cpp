/*
 * Turns a module description into the bytes of an XM file by appending to one growing buffer.
 * xm_write puts out the module header, then the version decides how patterns, instrument headers
 * and sample data are interleaved. Headers are written field by field and then padded or cut to
 * their length, so this must happen before any data follows them. Overrides are resolved where
 * each value is written, and nothing checks that they agree with the data.
 */
#include "files/xm_writer.h"

#include <algorithm>
#include <cstdlib>

#include "player/xm_format.h"

namespace {

struct Out {
  std::vector<uint8_t> bytes;
  void u8(uint8_t v) { bytes.push_back(v); }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  // Writes exactly `width` bytes: a shorter string is filled with zeros, a longer one is cut. A
  // string that fills the field gets no terminating zero.
  void text(const std::string& s, size_t width) {
    for (size_t i = 0; i < width; ++i) u8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
  }
  void append(const std::vector<uint8_t>& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }
  // Pads with zeros or cuts the bytes written since `start` to `length`.
  void fit(size_t start, size_t length) { bytes.resize(start + length, 0); }
};

bool empty_cell(const XmCell& c) {
  return c.note == 0 && c.instrument == 0 && c.volume == 0 && c.effect == 0 && c.parameter == 0;
}

// Encodes rows x channels cells whatever the size of p.cells; cells past its end are encoded as
// empty. In the packed form an empty cell is the flag byte alone, and one with only note 49 and
// instrument 1 takes three bytes: flag, 49, 1. The fields must follow in this order, because the
// flag says only which are present.
std::vector<uint8_t> encode_cells(const XmPattern& p, int channels) {
  std::vector<uint8_t> data;
  size_t count = static_cast<size_t>(p.rows) * static_cast<size_t>(channels);
  for (size_t i = 0; i < count; ++i) {
    XmCell c = i < p.cells.size() ? p.cells[i] : XmCell{};
    if (p.plain) {
      data.insert(data.end(), {c.note, c.instrument, c.volume, c.effect, c.parameter});
      continue;
    }
    if (p.full_cells_plain && c.note && c.instrument && c.volume && c.effect && c.parameter) {
      data.insert(data.end(), {c.note, c.instrument, c.volume, c.effect, c.parameter});
      continue;
    }
    uint8_t flag = xm::packed_cell;
    if (c.note) flag |= xm::packed_note;
    if (c.instrument) flag |= xm::packed_instrument;
    if (c.volume) flag |= xm::packed_volume;
    if (c.effect) flag |= xm::packed_effect;
    if (c.parameter) flag |= xm::packed_parameter;
    data.push_back(flag);
    if (c.note) data.push_back(c.note);
    if (c.instrument) data.push_back(c.instrument);
    if (c.volume) data.push_back(c.volume);
    if (c.effect) data.push_back(c.effect);
    if (c.parameter) data.push_back(c.parameter);
  }
  return data;
}

constexpr size_t adpcm_table_size = 16;

// The 4-bit packing: a table of deltas, then a nibble per point naming the
// entry that takes the previous value to this one (8-bit arithmetic). The
// encoder follows the value the decoder will rebuild, so a point the table
// cannot reach exactly is only off by the nearest entry's error.
std::vector<uint8_t> encode_adpcm(const XmSample& s) {
  std::vector<int8_t> table;
  int8_t previous = 0;
  for (int16_t v : s.points) {
    // The difference wraps to 8 bits, and adding it wraps back: from 100 to -100 is -200, kept as
    // 56, and 100 + 56 = 156 becomes -100 again.
    auto delta = static_cast<int8_t>(static_cast<int8_t>(v) - previous);
    previous = static_cast<int8_t>(v);
    if (table.size() < adpcm_table_size && std::find(table.begin(), table.end(), delta) == table.end()) {
      table.push_back(delta);
    }
  }
  // The table takes 16 bytes in the file however few deltas were found, so unused entries are
  // filled with zero.
  table.resize(adpcm_table_size, 0);
  std::vector<uint8_t> data(table.begin(), table.end());
  int8_t value = 0;
  for (size_t k = 0; k < s.points.size(); ++k) {
    int want = static_cast<int8_t>(s.points[k]);
    size_t best = 0;
    for (size_t e = 1; e < adpcm_table_size; ++e) {
      // The error is measured after wrapping to 8 bits, on the value the decoder will really
      // reach. The strict comparison below keeps the earliest entry on a tie.
      auto reached = [&](size_t i) { return std::abs(static_cast<int8_t>(value + table[i]) - want); };
      if (reached(e) < reached(best)) best = e;
    }
    value = static_cast<int8_t>(value + table[best]);
    // An even point starts a new byte in the low nibble and the next one fills the high nibble:
    // entries 3 and 5 give 0x53. With an odd number of points the last high nibble stays 0.
    if (k % 2 == 0) {
      data.push_back(static_cast<uint8_t>(best));
    } else {
      data.back() = static_cast<uint8_t>(data.back() | (best << 4));
    }
  }
  return data;
}

// Raw data win over ADPCM, and ADPCM over the plain or delta form. As deltas, the points 0, 10, 20
// are stored as 0, 10, 10. For 8-bit samples only the low byte of the 16-bit difference is kept,
// which is enough because the reader's sum wraps at 8 bits too.
std::vector<uint8_t> encode_sample_data(const XmSample& s) {
  if (s.raw_data) return *s.raw_data;
  if (s.adpcm) return encode_adpcm(s);
  std::vector<uint8_t> data;
  int16_t previous = 0;
  for (int16_t v : s.points) {
    int16_t stored = s.delta ? static_cast<int16_t>(v - previous) : v;
    previous = v;
    if (s.sixteen_bit) {
      data.push_back(static_cast<uint8_t>(stored));
      data.push_back(static_cast<uint8_t>(static_cast<uint16_t>(stored) >> 8));
    } else {
      data.push_back(static_cast<uint8_t>(stored));
    }
  }
  return data;
}

// Fills all 12 point slots, 48 bytes, so that the fields after the envelopes keep their fixed
// offsets.
void write_envelope_points(Out& out, const XmEnvelope& e) {
  for (size_t k = 0; k < 12; ++k) {
    auto point = k < e.points.size() ? e.points[k] : std::pair<uint16_t, uint16_t>{0, 0};
    out.u16(point.first);
    out.u16(point.second);
  }
}

uint8_t point_count(const XmEnvelope& e) {
  return e.point_count ? *e.point_count : static_cast<uint8_t>(std::min<size_t>(e.points.size(), 12));
}

}  // namespace

// The cell's place depends on `channels`, so set that before filling cells: with 4 channels, row 2
// channel 1 is index 9. A pattern that does not exist throws std::out_of_range. Keep `channel`
// below `channels`, or the cell lands in a later row.
void XmModule::set_cell(int pattern, int row, int channel, XmCell cell) {
  XmPattern& p = patterns.at(static_cast<size_t>(pattern));
  size_t index = static_cast<size_t>(row) * static_cast<size_t>(channels) + static_cast<size_t>(channel);
  if (p.cells.size() <= index) p.cells.resize(index + 1);
  p.cells[index] = cell;
}

namespace {

// Versions 0x0102 and 0x0103 store every instrument header first, then the
// patterns, then the sample data; 0x0102 also keeps a pattern's row count in
// one byte (rows - 1). Every other version is written as 0x0104.
bool instruments_first(uint16_t version) { return version == xm::version_0102 || version == xm::version_0103; }
bool byte_row_count(uint16_t version) { return version == xm::version_0102; }

void write_patterns(Out& out, const XmModule& m) {
  for (const XmPattern& p : m.patterns) {
    std::vector<uint8_t> data;
    if (p.raw_data) {
      data = *p.raw_data;
    } else if (std::any_of(p.cells.begin(), p.cells.end(), [](const XmCell& c) { return !empty_cell(c); })) {
      data = encode_cells(p, m.channels);
    }
    size_t start = out.bytes.size();
    bool byte_rows = byte_row_count(m.version);
    // The default is the sum of the fields below: 4 + 1 + 2 + 2 bytes, one less when the row count
    // takes a single byte.
    uint32_t header_length = p.header_length ? *p.header_length : (byte_rows ? 8 : 9);
    out.u32(p.header_length_field ? *p.header_length_field : header_length);
    out.u8(0);
    if (byte_rows) {
      // Storing rows - 1 lets one byte cover 1 to 256 rows; 64 is stored as 63.
      out.u8(static_cast<uint8_t>(p.rows - 1));
    } else {
      out.u16(static_cast<uint16_t>(p.rows));
    }
    out.u16(p.packed_size ? *p.packed_size : static_cast<uint16_t>(data.size()));
    // Must come before the cell data are appended, since it resizes the buffer to the header's end
    // and would otherwise cut them.
    out.fit(start, header_length);
    out.append(data);
  }
}

// The instrument header and its sample headers.
void write_instrument_headers(Out& out, const XmInstrument& ins) {
  size_t start = out.bytes.size();
  // All fields are written in either case and the fit below trims them. 29 bytes end just after
  // the sample count; with samples, the 241 bytes of fields are padded with 22 zeros to 263.
  uint32_t header_size = ins.header_size ? *ins.header_size : (ins.samples.empty() ? 29 : 263);
  out.u32(ins.header_size_field ? *ins.header_size_field : header_size);
  out.text(ins.name, 22);
  out.u8(0);
  out.u16(ins.sample_count ? *ins.sample_count : static_cast<uint16_t>(ins.samples.size()));
  out.u32(ins.sample_header_size ? *ins.sample_header_size : 40);
  for (uint8_t slot : ins.note_map) out.u8(slot);
  write_envelope_points(out, ins.volume_envelope);
  write_envelope_points(out, ins.panning_envelope);
  out.u8(point_count(ins.volume_envelope));
  out.u8(point_count(ins.panning_envelope));
  out.u8(ins.volume_envelope.sustain);
  out.u8(ins.volume_envelope.loop_start);
  out.u8(ins.volume_envelope.loop_end);
  out.u8(ins.panning_envelope.sustain);
  out.u8(ins.panning_envelope.loop_start);
  out.u8(ins.panning_envelope.loop_end);
  out.u8(ins.volume_envelope.type);
  out.u8(ins.panning_envelope.type);
  out.u8(ins.vibrato_type);
  out.u8(ins.vibrato_sweep);
  out.u8(ins.vibrato_depth);
  out.u8(ins.vibrato_rate);
  out.u16(ins.fadeout);
  out.fit(start, header_size);

  for (const XmSample& s : ins.samples) {
    // Lengths and loop points are counted in points but stored in bytes, so 100 points of a 16-bit
    // sample give 200. The overrides are bytes already and are not scaled.
    uint32_t scale = s.sixteen_bit ? 2 : 1;
    out.u32(s.length_bytes ? *s.length_bytes : static_cast<uint32_t>(s.points.size()) * scale);
    out.u32(s.loop_start_bytes ? *s.loop_start_bytes : s.loop_start * scale);
    out.u32(s.loop_length_bytes ? *s.loop_length_bytes : s.loop_length * scale);
    out.u8(s.volume);
    out.u8(static_cast<uint8_t>(s.finetune));
    out.u8(s.type ? *s.type : static_cast<uint8_t>(static_cast<uint8_t>(s.loop) | (s.sixteen_bit ? xm::sample_type_16_bit : 0)));
    out.u8(s.panning);
    out.u8(static_cast<uint8_t>(s.relative_note));
    out.u8(s.reserved ? *s.reserved : (s.adpcm ? xm::sample_packing_adpcm : 0));
    out.text(s.name, 22);
  }
}

// Blocks go out in the order of the sample headers with nothing between them, so a reader finds
// each one by adding up the lengths before it.
void write_sample_data(Out& out, const XmInstrument& ins) {
  for (const XmSample& s : ins.samples) out.append(encode_sample_data(s));
}

}  // namespace

std::vector<uint8_t> xm_write(const XmModule& m) {
  Out out;
  out.text(m.id, 17);
  out.text(m.name, 20);
  out.u8(0x1a);
  out.text(m.tracker, 20);
  out.u16(m.version);

  // The header size counts from its own field, so the 60 bytes already written are not part of it.
  size_t header_start = out.bytes.size();
  out.u32(m.header_size_field ? *m.header_size_field : m.header_size ? *m.header_size : 276);
  out.u16(m.song_length ? *m.song_length : static_cast<uint16_t>(m.orders.size()));
  out.u16(m.restart_position);
  out.u16(m.channel_count ? *m.channel_count : static_cast<uint16_t>(m.channels));
  out.u16(m.pattern_count ? *m.pattern_count : static_cast<uint16_t>(m.patterns.size()));
  out.u16(m.instrument_count ? *m.instrument_count : static_cast<uint16_t>(m.instruments.size()));
  out.u16(m.flags);
  out.u16(m.speed);
  out.u16(m.bpm);
  // The order table always has 256 entries; those past the end of the list are 0.
  for (size_t k = 0; k < 256; ++k) out.u8(k < m.orders.size() ? m.orders[k] : 0);
  out.fit(header_start, m.header_size ? *m.header_size : 276);

  if (instruments_first(m.version)) {
    for (const XmInstrument& ins : m.instruments) write_instrument_headers(out, ins);
    write_patterns(out, m);
    for (const XmInstrument& ins : m.instruments) write_sample_data(out, ins);
  } else {
    write_patterns(out, m);
    for (const XmInstrument& ins : m.instruments) {
      write_instrument_headers(out, ins);
      write_sample_data(out, ins);
    }
  }
  return out.bytes;
}
