// One fixture per rejected or clamped case of the loader (the names are
// those listed in module_loader.cpp). Each is loaded with and without a
// sample generator; what loads must keep the player's invariants. The
// fixtures are also written out as seeds for the loader's fuzzer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "loader_invariants.h"
#include "player/module_loader_diagnostics.h"
#include "support/xm_writer.h"

namespace {

XmModule base_module() {
  XmModule m;
  m.channels = 2;
  m.patterns.push_back({.rows = 4});
  return m;
}

XmInstrument one_sample(XmSample sample) {
  XmInstrument ins;
  ins.samples.push_back(std::move(sample));
  return ins;
}

std::vector<uint8_t> with(const std::function<void(XmModule&)>& change) {
  XmModule m = base_module();
  change(m);
  return xm_write(m);
}

std::vector<uint8_t> with_instrument(const XmSample& s) {
  return with([&s](XmModule& m) { m.instruments.push_back(one_sample(s)); });
}

// The first `length` bytes of a file: a file that ends early.
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t length) {
  bytes.resize(length);
  return bytes;
}

void accept_generated(uint8_t*, int, int, int, int) {}

struct Fixture {
  const char* name;
  std::function<std::vector<uint8_t>()> build;
  const char* rejected;  // the reason, or null when the module loads
  std::function<void(const Song&, bool generated)> check;
  // When it differs with a generator: lengths the file cannot hold are
  // clamped without one, but stand with one.
  const char* rejected_when_generated = nullptr;
  bool differs_when_generated = false;
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }

const Sample& first_sample(const Song& song) { return *song.instruments[0].samples[0]; }

// What a cut leaves: instruments from `instrument` on have no samples and,
// when `pattern` names one, that pattern is 64 empty rows.
void expect_empty_from(const Song& song, int instrument, int pattern) {
  for (int i = instrument; i < song.instrument_count; ++i) {
    EXPECT_EQ(song.instruments[i].sample_count, 0) << "instrument " << i;
    EXPECT_EQ(song.instruments[i].samples[0], &empty_sample) << "instrument " << i;
  }
  if (pattern < 0 || pattern >= song.pattern_slots) return;
  const Pattern& p = song.patterns[pattern];
  EXPECT_EQ(p.rows, 64);
  for (int c = 0; c < p.rows * song.channel_count; ++c) EXPECT_EQ(p.cells[c].note, 0) << "cell " << c;
}

std::vector<Fixture> fixtures() {
  // Offsets in a file of the base module with one 1-sample instrument: the
  // module header ends at 336, the pattern header (9 bytes, no data) at 345,
  // the instrument header (263) at 608, the sample header (40) at 648.
  return {
      {"bad_id", [] { return with([](XmModule& m) { m.id = "Extended Module. "; }); }, "bad_id", nullptr},
      {"too_short_for_a_header", [] { return cut(with([](XmModule&) {}), 70); }, "header_past_end", nullptr},
      {"header_past_end", [] { return with([](XmModule& m) { m.header_size_field = 100000; }); },
       "header_past_end", nullptr},
      {"header_too_short", [] { return with([](XmModule& m) { m.header_size_field = 19; }); }, "header_too_short",
       nullptr},
      {"no_orders", [] { return with([](XmModule& m) { m.song_length = 0; }); }, "no_orders", nullptr},
      {"no_channels", [] { return with([](XmModule& m) { m.channel_count = 0; }); }, "bad_channel_count", nullptr},
      {"channels_33", [] { return with([](XmModule& m) { m.channels = 33; }); }, "bad_channel_count", nullptr},
      {"channels_32", [] { return with([](XmModule& m) { m.channels = 32; }); }, nullptr,
       [](const Song& s, bool) { EXPECT_EQ(s.channel_count, 32); }},
      {"too_many_patterns",
       [] { return with([](XmModule& m) { m.patterns.assign(257, XmPattern{.rows = 1}); }); },
       "too_many_patterns", nullptr},
      {"too_many_instruments", [] { return with([](XmModule& m) { m.instruments.resize(129); }); },
       "too_many_instruments", nullptr},
      {"instruments_128", [] { return with([](XmModule& m) { m.instruments.resize(128); }); }, nullptr,
       [](const Song& s, bool) { EXPECT_EQ(s.instrument_count, 128); }},
      {"too_many_rows", [] { return with([](XmModule& m) { m.patterns[0].rows = 257; }); }, "too_many_rows",
       nullptr},
      {"rows_256",
       [] {
         return with([](XmModule& m) {
           m.patterns[0].rows = 256;
           m.set_cell(0, 255, 1, {.note = 1});
         });
       },
       nullptr, [](const Song& s, bool) { EXPECT_EQ(s.patterns[0].cells[255 * 2 + 1].note, 1); }},
      {"pattern_header_past_end",
       // Taken as the end of the file: the pattern and the instrument after
       // it are empty.
       [] {
         return with([](XmModule& m) {
           m.patterns[0].header_length_field = 1000000;
           m.set_cell(0, 0, 0, {.note = 9});
           m.instruments.push_back(one_sample({.points = {1, 2}}));
         });
       },
       nullptr, [](const Song& s, bool) { expect_empty_from(s, 0, 0); }},
      {"too_many_samples",
       [] { return with([](XmModule& m) { m.instruments.push_back({.samples = std::vector<XmSample>(17)}); }); },
       "too_many_samples", nullptr},
      // truncated_header: the file ends in the pattern header, in the
      // instrument header, inside the sample header's name, right before the
      // instrument; each time what it cuts is empty and the song plays.
      {"truncated_pattern_header", [] { return cut(with_instrument({.points = {1, 2}}), 340); }, nullptr,
       [](const Song& s, bool) { expect_empty_from(s, 0, 0); }},
      {"truncated_instrument_header", [] { return cut(with_instrument({.points = {1, 2}}), 500); }, nullptr,
       [](const Song& s, bool) { expect_empty_from(s, 0, -1); }},
      {"truncated_sample_header", [] { return cut(with_instrument({.points = {1, 2}}), 640); }, nullptr,
       [](const Song& s, bool) { expect_empty_from(s, 0, -1); }},
      {"missing_instrument", [] { return cut(with_instrument({.points = {1, 2}}), 345); }, nullptr,
       [](const Song& s, bool) { expect_empty_from(s, 0, -1); }},
      {"truncated_last_instruments",
       // As trackers leave files: the end cuts into the headers of the last,
       // empty instruments, and the ones before keep their samples.
       [] {
         std::vector<uint8_t> bytes = with([](XmModule& m) {
           m.set_cell(0, 0, 0, {.note = 9});
           m.instruments.push_back(one_sample({.points = {1, 2}}));
           m.instruments.resize(3);
         });
         return cut(bytes, bytes.size() - 20);
       },
       nullptr,
       [](const Song& s, bool) {
         EXPECT_EQ(s.instrument_count, 3);
         EXPECT_EQ(first_sample(s).length, 2u);
         expect_empty_from(s, 1, 1);
       }},
      {"too_many_samples_in_a_cut_header",
       // The count is read before the cut, so it still fails the load.
       [] {
         std::vector<uint8_t> bytes =
             with([](XmModule& m) { m.instruments.push_back({.samples = {XmSample{}}, .sample_count = 23}); });
         return cut(bytes, 345 + 40);
       },
       "too_many_samples", nullptr},
      {"sample_memory",
       [] {
         return with_instrument({.sixteen_bit = true, .points = {1}, .length_bytes = 0x7ffffff0u});
       },
       nullptr, [](const Song& s, bool) { EXPECT_EQ(first_sample(s).length, 1u) << "what the file holds"; },
       "sample_memory", true},
      {"version_0102",
       // Instrument headers first, then the 8-byte pattern header whose
       // one-byte row count 255 means 256 rows, then the sample data.
       [] {
         return with([](XmModule& m) {
           m.version = 0x0102;
           m.patterns[0].rows = 256;
           m.set_cell(0, 255, 1, {.note = 5});
           m.instruments.push_back(one_sample({.points = {3, 4}}));
         });
       },
       nullptr,
       [](const Song& s, bool generated) {
         EXPECT_EQ(s.patterns[0].rows, 256);
         EXPECT_EQ(s.patterns[0].cells[255 * 2 + 1].note, 5);
         EXPECT_EQ(first_sample(s).length, 2u);
         if (!generated) {
           EXPECT_EQ(first_sample(s).data[1], 4 * 256);
         }
       }},
      {"version_0103",
       [] {
         return with([](XmModule& m) {
           m.version = 0x0103;
           m.set_cell(0, 3, 1, {.note = 6});
           m.instruments.push_back(one_sample({.points = {3, 4}}));
         });
       },
       nullptr,
       [](const Song& s, bool generated) {
         EXPECT_EQ(s.patterns[0].rows, 4);
         EXPECT_EQ(s.patterns[0].cells[7].note, 6);
         if (!generated) {
           EXPECT_EQ(first_sample(s).data[1], 4 * 256);
         }
       }},
      {"adpcm_sample",
       // Table 0, 10, -3, 100, ...; nibbles 1, 2, 3: values 10, 7, 107; the
       // 8-bit sample after it starts after the 18 packed bytes.
       [] {
         std::vector<uint8_t> packed = {0, 10, 0xfd, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x21, 0x03};
         XmInstrument ins;
         ins.samples.push_back({.reserved = 0xAD, .length_bytes = 3, .raw_data = packed});
         ins.samples.push_back({.points = {9}});
         return with([&ins](XmModule& m) { m.instruments.push_back(ins); });
       },
       nullptr,
       [](const Song& s, bool generated) {
         EXPECT_EQ(first_sample(s).length, 3u);
         if (generated) return;
         EXPECT_EQ(std::vector<int16_t>(first_sample(s).data, first_sample(s).data + 3),
                   (std::vector<int16_t>{10 * 256, 7 * 256, 107 * 256}));
         EXPECT_EQ(s.instruments[0].samples[1]->data[0], 9 * 256);
       }},
      {"short_adpcm_data",
       // 100 points (66 bytes) declared, a whole table and 5 bytes present.
       [] {
         std::vector<uint8_t> bytes = with_instrument({.points = std::vector<int16_t>(100, 1), .adpcm = true});
         return cut(bytes, bytes.size() - 45);
       },
       nullptr,
       [](const Song& s, bool generated) {
         EXPECT_EQ(first_sample(s).length, generated ? 100u : 10u);
         if (!generated) {
           EXPECT_EQ(first_sample(s).data[9], 256);
         }
       }},
      {"short_adpcm_table",
       [] {
         std::vector<uint8_t> bytes = with_instrument({.points = std::vector<int16_t>(100, 1), .adpcm = true});
         return cut(bytes, bytes.size() - 60);
       },
       nullptr,
       [](const Song& s, bool generated) { EXPECT_EQ(first_sample(s).length, generated ? 100u : 0u); }},
      {"long_song", [] { return with([](XmModule& m) { m.song_length = 300; }); }, nullptr,
       [](const Song& s, bool) { EXPECT_EQ(s.song_length, 256); }},
      {"orders_past_header",
       // The header holds one order; the bytes after it are the pattern's.
       [] {
         return with([](XmModule& m) {
           m.header_size = 21;
           m.song_length = 3;
         });
       },
       nullptr,
       [](const Song& s, bool) {
         EXPECT_EQ(s.orders[1], 0);
         EXPECT_EQ(s.orders[2], 0);
         EXPECT_EQ(s.referenced_patterns, 1);
         EXPECT_EQ(s.patterns[0].rows, 4) << "the pattern right after the short header";
       }},
      {"restart_past_end",
       [] {
         return with([](XmModule& m) {
           m.orders = {0, 0};
           m.restart_position = 2;
         });
       },
       nullptr, [](const Song& s, bool) { EXPECT_EQ(s.restart_position, 0); }},
      {"restart_inside",
       [] {
         return with([](XmModule& m) {
           m.orders = {0, 0};
           m.restart_position = 1;
         });
       },
       nullptr, [](const Song& s, bool) { EXPECT_EQ(s.restart_position, 1); }},
      {"zero_rows",
       // Its data (one packed cell) are skipped; the next pattern still reads.
       [] {
         return with([](XmModule& m) {
           m.patterns[0] = {.rows = 0, .raw_data = std::vector<uint8_t>{0x81, 5}};
           m.patterns.push_back({.rows = 1});
           m.set_cell(1, 0, 0, {.note = 7});
           m.orders = {0, 1};
         });
       },
       nullptr,
       [](const Song& s, bool) {
         EXPECT_EQ(s.patterns[0].rows, 64);
         EXPECT_EQ(s.patterns[0].cells[0].note, 0);
         EXPECT_EQ(s.patterns[1].rows, 1);
         EXPECT_EQ(s.patterns[1].cells[0].note, 7);
       }},
      {"odd_pattern_header_longer",
       [] {
         return with([](XmModule& m) {
           m.patterns[0].header_length = 13;
           m.set_cell(0, 0, 0, {.note = 9});
         });
       },
       nullptr, [](const Song& s, bool) { EXPECT_EQ(s.patterns[0].cells[0].note, 9); }},
      {"odd_pattern_header_shorter",
       [] {
         return with([](XmModule& m) {
           m.patterns[0].header_length_field = 5;
           m.set_cell(0, 0, 0, {.note = 9});
         });
       },
       nullptr, [](const Song& s, bool) { EXPECT_EQ(s.patterns[0].cells[0].note, 9); }},
      {"pattern_data_bound",
       // Two rows of two channels, but data for one cell; then a second
       // pattern whose header must not be taken for cells.
       [] {
         return with([](XmModule& m) {
           m.patterns[0] = {.rows = 2, .raw_data = std::vector<uint8_t>{0x81, 5}};
           m.patterns.push_back({.rows = 3});
           m.set_cell(1, 2, 1, {.note = 8});
           m.orders = {0, 1};
         });
       },
       nullptr,
       [](const Song& s, bool) {
         EXPECT_EQ(s.patterns[0].cells[0].note, 5);
         for (int c = 1; c < 4; ++c) EXPECT_EQ(s.patterns[0].cells[c].note, 0);
         EXPECT_EQ(s.patterns[1].rows, 3);
         EXPECT_EQ(s.patterns[1].cells[5].note, 8);
       }},
      {"pattern_data_truncated",
       [] {
         std::vector<uint8_t> bytes = with([](XmModule& m) { m.set_cell(0, 3, 1, {.note = 3}); });
         return cut(bytes, bytes.size() - 2);  // the last cell's note is gone
       },
       nullptr, [](const Song& s, bool) { EXPECT_EQ(s.patterns[0].cells[7].note, 0); }},
      {"short_instrument_header",
       // The size field says 100, but the fields take 241 bytes, and the
       // sample header follows them.
       [] {
         return with([](XmModule& m) {
           XmInstrument ins = one_sample({.points = {1, 2, 3}, .volume = 33});
           ins.header_size = 241;
           ins.header_size_field = 100;
           m.instruments.push_back(ins);
         });
       },
       nullptr,
       [](const Song& s, bool) {
         EXPECT_EQ(first_sample(s).volume, 33);
         EXPECT_EQ(first_sample(s).length, 3u);
       }},
      {"instrument_header_past_end",
       // A last, empty instrument stored in 29 bytes but declaring 263.
       [] {
         return with([](XmModule& m) {
           m.instruments.push_back(one_sample({.points = {4}}));
           m.instruments.push_back({.header_size = 29, .header_size_field = 263});
         });
       },
       nullptr, [](const Song& s, bool) { EXPECT_EQ(s.instruments[1].sample_count, 0); }},
      {"sample_header_size",
       [] {
         return with([](XmModule& m) {
           XmInstrument ins = one_sample({.points = {1, 2}, .volume = 21});
           ins.sample_header_size = 0;
           m.instruments.push_back(ins);
         });
       },
       nullptr, [](const Song& s, bool) { EXPECT_EQ(first_sample(s).volume, 21); }},
      {"note_range",
       [] {
         return with([](XmModule& m) {
           m.patterns[0].raw_data = std::vector<uint8_t>{98, 1, 0, 0, 0, 127, 0, 0, 0, 0, 0x81, 255, 0x81, 200};
         });
       },
       nullptr,
       [](const Song& s, bool) {
         for (int c = 0; c < 4; ++c) EXPECT_EQ(s.patterns[0].cells[c].note, 0) << c;
         EXPECT_EQ(s.patterns[0].cells[0].instrument, 1);
       }},
      {"note_map_range",
       [] {
         return with([](XmModule& m) {
           XmInstrument ins = one_sample({.points = {1}});
           ins.note_map[0] = 16;
           ins.note_map[1] = 200;
           ins.note_map[2] = 0;
           m.instruments.push_back(ins);
           XmInstrument full;
           full.samples.assign(16, XmSample{.points = {1}});
           full.note_map[5] = 99;
           m.instruments.push_back(full);
         });
       },
       nullptr,
       [](const Song& s, bool) {
         const Instrument& ins = s.instruments[0];
         EXPECT_EQ(ins.note_map[0], 1);
         EXPECT_EQ(ins.note_map[1], 1);
         EXPECT_EQ(ins.samples[ins.note_map[0]], &empty_sample) << "still plays nothing";
         EXPECT_EQ(ins.note_map[2], 0);
         EXPECT_EQ(s.instruments[1].note_map[5], 15);
       }},
      {"envelope_points",
       [] {
         return with([](XmModule& m) {
           XmInstrument ins = one_sample({.points = {1}});
           ins.volume_envelope = {.points = {{0, 64}, {4, 0}, {8, 64}}, .sustain = 30, .loop_start = 200,
                                  .loop_end = 3, .type = 7};
           ins.panning_envelope = {.sustain = 5, .type = 1, .point_count = 20};
           m.instruments.push_back(ins);
         });
       },
       nullptr,
       [](const Song& s, bool) {
         const Instrument& ins = s.instruments[0];
         EXPECT_EQ(ins.volume_points, 3);
         EXPECT_EQ(ins.volume_sustain, 2);
         EXPECT_EQ(ins.volume_loop_start, 2);
         EXPECT_EQ(ins.volume_loop_end, 2);
         EXPECT_EQ(ins.volume_type, 7);
         EXPECT_EQ(ins.panning_points, 12);
         EXPECT_EQ(ins.panning_sustain, 5);
         EXPECT_EQ(ins.panning_type, 1);
       }},
      {"envelope_level",
       [] {
         return with([](XmModule& m) {
           XmInstrument ins = one_sample({.points = {1}});
           ins.volume_envelope = {.points = {{0, 200}, {4, 64}}, .type = 1};
           ins.panning_envelope = {.points = {{0, 65535}, {4, 0}}};
           m.instruments.push_back(ins);
         });
       },
       nullptr,
       [](const Song& s, bool) {
         EXPECT_EQ(s.instruments[0].volume_envelope[0].y, 64);
         EXPECT_EQ(s.instruments[0].volume_envelope[1].y, 64);
         EXPECT_EQ(s.instruments[0].panning_envelope[0].y, 64);
       }},
      {"envelope_ticks",
       [] {
         return with([](XmModule& m) {
           XmInstrument ins = one_sample({.points = {1}});
           ins.volume_envelope = {.points = {{0, 0}, {10, 64}, {5, 0}, {20, 64}}, .type = 1};
           m.instruments.push_back(ins);
         });
       },
       nullptr,
       [](const Song& s, bool) {
         const EnvelopePoint* env = s.instruments[0].volume_envelope;
         EXPECT_EQ(env[2].x, 10);
         EXPECT_EQ(env[2].y, 0);
         EXPECT_EQ(env[3].x, 20);
       }},
      {"sample_volume", [] { return with_instrument({.points = {1}, .volume = 200}); }, nullptr,
       [](const Song& s, bool) { EXPECT_EQ(first_sample(s).volume, 64); }},
      {"loop_starts_past_end",
       [] { return with_instrument({.points = {1, 2, 3, 4}, .loop = XmLoop::forward, .loop_start = 4,
                                     .loop_length = 2}); },
       nullptr,
       [](const Song& s, bool) {
         EXPECT_EQ(first_sample(s).loop_kind, 1);
         EXPECT_EQ(first_sample(s).loop_length, 4u);
       }},
      {"loop_ends_past_end",
       [] { return with_instrument({.points = {1, 2, 3, 4}, .loop = XmLoop::ping_pong, .loop_start = 1,
                                     .loop_length = 0xffffffffu}); },
       nullptr,
       [](const Song& s, bool) {
         EXPECT_EQ(first_sample(s).loop_kind, 4);
         EXPECT_EQ(first_sample(s).loop_start, 1u);
         EXPECT_EQ(first_sample(s).loop_length, 3u);
       }},
      {"odd_sample_bytes",
       // A 16-bit sample of 7 bytes: 3 points, and the 8-bit sample after
       // it starts at byte 7, not 6.
       [] {
         return with([](XmModule& m) {
           XmInstrument ins;
           ins.samples.push_back({.sixteen_bit = true,
                                  .length_bytes = 7,
                                  .raw_data = std::vector<uint8_t>{1, 0, 1, 0, 1, 0, 0x7f}});
           ins.samples.push_back({.points = {5, 5}});
           m.instruments.push_back(ins);
         });
       },
       nullptr,
       [](const Song& s, bool generated) {
         EXPECT_EQ(first_sample(s).length, 3u);
         if (!generated) {
           const Sample& second = *s.instruments[0].samples[1];
           EXPECT_EQ(second.data[0], 5 * 256);
           EXPECT_EQ(second.data[1], 5 * 256);
         }
       }},
      {"short_sample_data",
       // 1000 bytes declared, 10 present; the loop lies in the missing part.
       [] {
         return with([](XmModule& m) {
           m.instruments.push_back(one_sample({.length_bytes = 1000,
                                               .loop_start_bytes = 500,
                                               .loop_length_bytes = 100,
                                               .type = 1,
                                               .raw_data = std::vector<uint8_t>(10, 1)}));
         });
       },
       nullptr,
       [](const Song& s, bool generated) {
         // A generator supplies the data, so the declared length stands.
         EXPECT_EQ(first_sample(s).length, generated ? 1000u : 10u);
         EXPECT_EQ(first_sample(s).loop_kind, generated ? 2 : 1);
       }},
  };
}

// Loads `bytes` with and without a generator and checks the outcome `f` names.
void expect_as_named(const Fixture& f, const std::vector<uint8_t>& bytes) {
  for (bool generated : {false, true}) {
    SCOPED_TRACE(generated ? "with a generator" : "data from the file");
    Song* song = xm_load(bytes, generated ? &accept_generated : nullptr);
    const char* rejected = generated && f.differs_when_generated ? f.rejected_when_generated : f.rejected;
    if (rejected) {
      EXPECT_EQ(song, nullptr);
      EXPECT_STREQ(module_load_failure(), rejected);
      module_free(song);
      continue;
    }
    ASSERT_NE(song, nullptr) << module_load_failure();
    EXPECT_EQ(song_invariant_violation(*song), "");
    if (f.check) f.check(*song, generated);
    module_free(song);
  }
}

class LoaderRobustness : public ::testing::TestWithParam<Fixture> {};

TEST_P(LoaderRobustness, RejectsOrClampsAsNamed) { expect_as_named(GetParam(), GetParam().build()); }

INSTANTIATE_TEST_SUITE_P(Cases, LoaderRobustness, ::testing::ValuesIn(fixtures()),
                         [](const auto& info) { return std::string(info.param.name); });

// The fixtures are good starting points for the loader's fuzzer, which
// reads them from the build tree (never from the project). Each seed is read
// back from the disk and must load or be rejected as its fixture says, so
// that a seed written short or stale shows here rather than as a fuzzer that
// quietly starts from less.
TEST(LoaderFuzzSeeds, WrittenSeedsLoadAsTheirFixturesSay) {
  namespace fs = std::filesystem;
  fs::path folder = fs::path(QELV4_SOURCE_DIR) / "build" / "fuzz-seeds" / "module_load";
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) GTEST_SKIP() << "cannot write seeds to " << folder;
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.name);
    fs::path path = folder / (std::string(f.name) + ".xm");
    std::vector<uint8_t> bytes = f.build();
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      ASSERT_TRUE(out.good()) << "cannot write " << path;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(seed, bytes);
    expect_as_named(f, seed);
  }
}

}  // namespace
