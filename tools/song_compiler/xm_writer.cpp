// The score as Extended Module bytes, little-endian throughout. The sample
// bytes are zero: the synthesiser fills every sample at load time.
#include <algorithm>
#include <cstdio>

#include "song_compiler/score.h"

namespace {

class ByteWriter {
 public:
  void u8(int value) { bytes_.push_back(static_cast<uint8_t>(value)); }
  void u16(int value) {
    u8(value & 0xFF);
    u8((value >> 8) & 0xFF);
  }
  void u32(uint32_t value) {
    u16(static_cast<int>(value & 0xFFFF));
    u16(static_cast<int>(value >> 16));
  }
  // Exactly `width` bytes: the text, cut or padded with `pad`.
  void text(const std::string& text, size_t width, uint8_t pad = 0) {
    for (size_t i = 0; i < width; ++i) u8(i < text.size() ? static_cast<uint8_t>(text[i]) : pad);
  }
  void zeros(size_t count) { bytes_.insert(bytes_.end(), count, 0); }
  void append(const std::vector<uint8_t>& more) { bytes_.insert(bytes_.end(), more.begin(), more.end()); }
  size_t size() const { return bytes_.size(); }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

constexpr uint32_t song_header_size = 276;       // from the size field to the end of the order table
constexpr uint32_t instrument_header_size = 263;  // with samples
constexpr uint32_t sample_header_size = 40;

// XM pattern packing: a cell with every field present is written whole (its
// first byte, the note, has bit 7 clear); any other cell as a mask byte with
// bit 7 set followed by the fields present.
std::vector<uint8_t> pack_pattern(const ScorePattern& pattern, int channels) {
  std::vector<uint8_t> out;
  for (int i = 0; i < pattern.rows * channels; ++i) {
    const ScoreCell& c = pattern.cells[i];
    const uint8_t fields[5] = {c.note, c.instrument, c.volume, c.effect, c.parameter};
    uint8_t mask = 0;
    for (int f = 0; f < 5; ++f) {
      if (fields[f] != 0) mask |= static_cast<uint8_t>(1 << f);
    }
    if (mask == 0x1F) {
      out.insert(out.end(), fields, fields + 5);
      continue;
    }
    out.push_back(static_cast<uint8_t>(0x80 | mask));
    for (int f = 0; f < 5; ++f) {
      if (fields[f] != 0) out.push_back(fields[f]);
    }
  }
  return out;
}

void write_instrument(ByteWriter& out, const ScoreInstrument& instrument) {
  out.u32(instrument_header_size);
  out.text(instrument.name, 22);
  out.u8(0);   // type
  out.u16(1);  // one sample
  out.u32(sample_header_size);
  out.zeros(96);  // every note plays sample 0
  const auto& envelope = instrument.envelope;
  for (size_t i = 0; i < 12; ++i) {
    out.u16(i < envelope.size() ? envelope[i].tick : 0);
    out.u16(i < envelope.size() ? envelope[i].level : 0);
  }
  out.zeros(48);  // panning envelope: not played
  const int points = static_cast<int>(envelope.size());
  out.u8(points);
  out.u8(0);
  out.u8(std::max(instrument.sustain, 0));
  out.u8(std::max(instrument.envelope_loop_start, 0));
  out.u8(std::max(instrument.envelope_loop_end, 0));
  out.zeros(3);  // panning sustain and loop
  int volume_type = 0;
  if (points >= 2) {
    volume_type = 1;
    if (instrument.sustain >= 0) volume_type |= 2;
    if (instrument.envelope_loop_start >= 0) volume_type |= 4;
  }
  out.u8(volume_type);
  out.u8(0);      // panning type
  out.zeros(4);   // auto-vibrato: not played
  out.u16(instrument.fadeout);
  out.zeros(22);  // reserved, to the header size

  // Sample header; lengths in bytes of 16-bit data.
  const uint32_t bytes = 2u * static_cast<uint32_t>(instrument.length);
  out.u32(bytes);
  if (instrument.loop_kind != 0) {
    out.u32(2u * static_cast<uint32_t>(instrument.loop_start));
    out.u32(2u * static_cast<uint32_t>(instrument.loop_length));
  } else {
    out.u32(0);
    out.u32(0);
  }
  out.u8(instrument.volume);
  out.u8(instrument.finetune & 0xFF);
  out.u8(0x10 | (instrument.loop_kind == 1 ? 1 : instrument.loop_kind == 2 ? 2 : 0));
  out.u8(instrument.panning);
  out.u8(instrument.relative_note & 0xFF);
  out.u8(0);
  out.text(instrument.name, 22);
  out.zeros(bytes);
}

}  // namespace

std::vector<uint8_t> write_xm(const Score& score) {
  ByteWriter out;
  out.text("Extended Module: ", 17);
  out.text(score.name, 20, ' ');
  out.u8(0x1A);
  out.text("song_compiler", 20, ' ');
  out.u16(0x0104);
  out.u32(song_header_size);
  out.u16(static_cast<int>(score.orders.size()));
  out.u16(score.restart);
  out.u16(score.channels);
  out.u16(static_cast<int>(score.patterns.size()));
  out.u16(static_cast<int>(score.instruments.size()));
  out.u16(score.linear ? 1 : 0);
  out.u16(score.speed);
  out.u16(score.bpm);
  for (size_t i = 0; i < 256; ++i) out.u8(i < score.orders.size() ? score.orders[i] : 0);

  for (const ScorePattern& pattern : score.patterns) {
    std::vector<uint8_t> packed;
    if (pattern.number >= 0) packed = pack_pattern(pattern, score.channels);
    out.u32(9);
    out.u8(0);
    out.u16(pattern.number >= 0 ? pattern.rows : 64);
    out.u16(static_cast<int>(packed.size()));
    out.append(packed);
  }
  for (const ScoreInstrument& instrument : score.instruments) write_instrument(out, instrument);
  return std::move(out.bytes());
}

std::vector<uint8_t> rle_pack(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out;
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
  size_t i = 0;
  while (i < bytes.size()) {
    const uint8_t value = bytes[i];
    size_t run = 1;
    while (i + run < bytes.size() && bytes[i + run] == value && run < 256) ++run;
    // A run costs three bytes; literal non-zero bytes cost one each and a
    // literal zero two, so runs pay from two zeros or four other bytes on.
    const bool as_run = value == 0 ? run >= 2 : run >= 4;
    if (as_run) {
      out.push_back(0);
      out.push_back(static_cast<uint8_t>(run - 1));
      out.push_back(value);
    } else {
      for (size_t k = 0; k < run; ++k) {
        out.push_back(value);
        if (value == 0) out.push_back(0);
      }
    }
    i += run;
  }
  return out;
}

std::string packed_song_source(const std::vector<uint8_t>& packed) {
  std::string text =
      "// Generated by song_compiler from assets/song/. Do not edit.\n"
      "#include \"data/builtin_song.h\"\n\n";
  text += "const int32_t packed_song_size = " + std::to_string(packed.size()) + ";\n";
  text += "const uint8_t packed_song[" + std::to_string(packed.size()) + "] = {\n";
  char number[8];
  for (size_t i = 0; i < packed.size(); ++i) {
    std::snprintf(number, sizeof number, "%u,", packed[i]);
    text += number;
    text += (i % 24 == 23 || i + 1 == packed.size()) ? "\n" : "";
  }
  text += "};\n";
  return text;
}
