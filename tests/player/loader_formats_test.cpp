// The older layouts and the 4-bit packed samples: each file is written twice
// by the test XM writer, once in the form the loader reads plainly (version
// 0x0104, 8-bit delta samples) and once in the other form, and both must load
// into the same Song. The writer's forms were checked against two other
// players, which render both files of each pair alike.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "loader_invariants.h"
#include "player/module_loader_diagnostics.h"
#include "support/xm_writer.h"

namespace {

// Everything a loaded song holds that playback reads, as text, so that a
// difference shows where it is.
std::string describe(const Song& song) {
  std::ostringstream out;
  out << "length " << song.song_length << " restart " << song.restart_position << " channels "
      << song.channel_count << " slots " << song.pattern_slots << " instruments " << song.instrument_count << "\n";
  for (int p = 0; p < song.pattern_slots; ++p) {
    const Pattern& pattern = song.patterns[p];
    out << "pattern " << p << " rows " << pattern.rows << ":";
    for (int c = 0; c < pattern.rows * song.channel_count; ++c) {
      const PatternCell& cell = pattern.cells[c];
      if (cell.note || cell.instrument || cell.volume || cell.effect || cell.parameter) {
        out << " " << c << "=" << int{cell.note} << "/" << int{cell.instrument} << "/" << int{cell.volume} << "/"
            << int{cell.effect} << "/" << int{cell.parameter};
      }
    }
    out << "\n";
  }
  for (int i = 0; i < song.instrument_count; ++i) {
    const Instrument& ins = song.instruments[i];
    out << "instrument " << i << " samples " << ins.sample_count << " fadeout " << ins.fadeout << " map";
    for (uint8_t slot : ins.note_map) out << " " << int{slot};
    out << "\n";
    for (int j = 0; j < ins.sample_count; ++j) {
      const Sample& s = *ins.samples[j];
      out << "  sample " << j << " length " << s.length << " loop " << s.loop_start << "+" << s.loop_length
          << " kind " << int{s.loop_kind} << " bits " << int{s.bits} << " volume " << int{s.volume} << ":";
      for (uint32_t k = 0; s.data && k < s.length + 8; ++k) out << " " << s.data[k];
      out << "\n";
    }
  }
  return out.str();
}

// The generator writes values that name the sample, so that calls made for
// the wrong sample, or in the wrong order, show in the Song.
int generator_calls = 0;
void naming_generator(uint8_t* buffer, int byte_count, int, int instrument, int sample) {
  ++generator_calls;
  for (int k = 0; k < byte_count; ++k) buffer[k] = static_cast<uint8_t>(instrument * 16 + sample + k + generator_calls);
}

std::string load_and_describe(const XmModule& m, SampleGenCallback generator) {
  generator_calls = 0;
  Song* song = xm_load(xm_write(m), generator);
  if (song == nullptr) return std::string("rejected: ") + module_load_failure();
  std::string text = song_invariant_violation(*song) + describe(*song);
  module_free(song);
  return text;
}

std::vector<int16_t> wave(int count, int step) {
  std::vector<int16_t> points;
  for (int k = 0; k < count; ++k) points.push_back(static_cast<int16_t>((k * step) % 50 - 25));
  return points;
}

// Two patterns (256 rows and 1 row: the extremes of a one-byte row count),
// an empty instrument between two with samples of both widths.
XmModule layout_song() {
  XmModule m;
  m.channels = 3;
  m.orders = {1, 0};
  m.patterns.push_back({.rows = 256});
  m.patterns.push_back({.rows = 1});
  m.set_cell(0, 0, 0, {.note = 49, .instrument = 1, .volume = 0x40});
  m.set_cell(0, 255, 2, {.note = 97, .instrument = 3, .effect = 0x0f, .parameter = 3});
  m.set_cell(1, 0, 1, {.note = 12, .instrument = 3});
  XmInstrument first;
  first.samples.push_back({.points = wave(9, 7), .loop = XmLoop::forward, .loop_start = 2, .loop_length = 5});
  first.samples.push_back({.sixteen_bit = true, .points = {1000, -2000, 3000}, .volume = 40});
  first.note_map[40] = 1;
  first.fadeout = 0x100;
  m.instruments.push_back(first);
  m.instruments.emplace_back();
  XmInstrument third;
  third.samples.push_back({.points = wave(4, 3), .loop = XmLoop::ping_pong, .loop_start = 1, .loop_length = 2});
  m.instruments.push_back(third);
  return m;
}

class LoaderVersions : public ::testing::TestWithParam<uint16_t> {};

TEST_P(LoaderVersions, LoadAsTheCurrentLayoutDoes) {
  XmModule current = layout_song();
  XmModule older = current;
  older.version = GetParam();
  for (SampleGenCallback generator : {SampleGenCallback{nullptr}, &naming_generator}) {
    SCOPED_TRACE(generator ? "with a generator" : "data from the file");
    std::string expected = load_and_describe(current, generator);
    ASSERT_EQ(expected.find("rejected"), std::string::npos) << expected;
    EXPECT_EQ(load_and_describe(older, generator), expected);
  }
}

// 0x0105 stands for any version the loader does not know: read as 0x0104.
INSTANTIATE_TEST_SUITE_P(Layouts, LoaderVersions, ::testing::Values(0x0102, 0x0103, 0x0105),
                         [](const auto& info) { return "version_" + std::to_string(info.param); });

TEST(LoaderAdpcm, PackedSamplesLoadAsTheirPlainForm) {
  // Odd and even lengths (the last byte's high nibble unused or used), a
  // loop, a sample after a packed one in the same instrument, and a 16-bit
  // sample whose reserved byte says packed, which only 8-bit samples can be.
  XmModule plain;
  plain.patterns.push_back({.rows = 4});
  XmInstrument ins;
  ins.samples.push_back({.points = wave(13, 9), .loop = XmLoop::forward, .loop_start = 3, .loop_length = 8});
  ins.samples.push_back({.points = wave(6, 4)});
  ins.samples.push_back({.points = wave(3, 11)});
  ins.samples.push_back({.sixteen_bit = true, .points = {500, -500, 7}});
  plain.instruments.push_back(ins);
  plain.instruments.push_back({.samples = {XmSample{.points = wave(5, 5)}}});

  XmModule packed = plain;
  for (XmInstrument& i : packed.instruments) {
    for (XmSample& s : i.samples) {
      s.adpcm = !s.sixteen_bit;
      if (s.sixteen_bit) s.reserved = 0xAD;
    }
  }
  packed.instruments[0].samples[1].adpcm = false;  // packed and plain samples mixed
  for (SampleGenCallback generator : {SampleGenCallback{nullptr}, &naming_generator}) {
    SCOPED_TRACE(generator ? "with a generator" : "data from the file");
    std::string expected = load_and_describe(plain, generator);
    ASSERT_EQ(expected.find("rejected"), std::string::npos) << expected;
    EXPECT_EQ(load_and_describe(packed, generator), expected);
  }
}

}  // namespace
