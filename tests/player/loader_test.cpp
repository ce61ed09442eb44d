// The loader's rules on well-formed modules written by the test XM writer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "loader_invariants.h"
#include "player/audio_output.h"
#include "player/module_loader_diagnostics.h"
#include "player/sequencer.h"
#include "support/xm_writer.h"

namespace {

// Frees the song at the end of the test, whatever the assertions did.
struct LoadedSong {
  // Takes ownership of the song, which may be null after a failed load: module_free accepts null
  // and returns false.
  explicit LoadedSong(Song* loaded) : song(loaded) {}
  ~LoadedSong() { module_free(song); }
  // Copying is forbidden because both copies would free the same song.
  LoadedSong(const LoadedSong&) = delete;
  LoadedSong& operator=(const LoadedSong&) = delete;
  // Does no null check, so tests assert on the song member before using the arrow. When ASSERT_NE
  // returns early from a test, the destructor still runs.
  Song* operator->() const { return song; }
  Song* song;
};

// Builds the smallest module the tests need and sets no cells. A test adds cells, orders,
// instruments or raw pattern bytes before writing it out.
XmModule one_pattern_module(int channels = 4, int rows = 8) {
  XmModule m;
  m.channels = channels;
  m.patterns.push_back({.rows = rows});
  return m;
}

XmInstrument instrument_with(std::vector<XmSample> samples) {
  XmInstrument ins;
  ins.samples = std::move(samples);
  return ins;
}

// The slot may be 0 to 15 even for an instrument with fewer samples, because unused slots point at
// empty_sample rather than null.
const Sample& sample_of(const Song* song, int instrument, int slot) {
  return *song->instruments[instrument].samples[slot];
}

// Copies only the sample's own points, not the guard point stored after them. An empty sample has
// null data and gives an empty vector, so both kinds compare the same way.
std::vector<int16_t> points_of(const Sample& s) {
  return s.data ? std::vector<int16_t>(s.data, s.data + s.length) : std::vector<int16_t>{};
}

TEST(Loader, ReadsTheHeaderAndLeavesPlaybackFieldsAtRest) {
  XmModule m = one_pattern_module(6);
  m.patterns.push_back({.rows = 4});
  m.orders = {1, 0, 1};
  // Position 2 is the last one inside a song of three orders, so it must be kept. A restart
  // position equal to the song length would be reset to 0.
  m.restart_position = 2;
  m.flags = 1;
  m.speed = 3;
  m.bpm = 150;
  m.instruments.push_back({});
  m.instruments.push_back({});
  auto generator = [](uint8_t*, int, int, int, int) {};
  LoadedSong song(xm_load(xm_write(m), generator));
  ASSERT_NE(song.song, nullptr) << module_load_failure();
  EXPECT_EQ(song->song_length, 3);
  EXPECT_EQ(song->restart_position, 2);
  EXPECT_EQ(song->channel_count, 6);
  EXPECT_EQ(song->instrument_count, 2);
  EXPECT_EQ(song->flags, 1);
  EXPECT_EQ(song->default_speed, 3);
  EXPECT_EQ(song->default_bpm, 150);
  EXPECT_EQ(song->orders[0], 1);
  EXPECT_EQ(song->orders[2], 1);
  // This is the highest pattern number among the orders plus one, not the number of distinct
  // patterns: the highest order here is 1, which gives 2.
  EXPECT_EQ(song->referenced_patterns, 2);
  EXPECT_EQ(song->pattern_slots, 2);
  EXPECT_EQ(song->patterns[0].rows, 8);
  EXPECT_EQ(song->patterns[1].rows, 4);
  EXPECT_EQ(song->initial_global_volume, 64);
  EXPECT_EQ(song->tick_routine, &sequencer_tick);
  // The cast turns the captureless lambda into the function pointer type the song stores, so that
  // the two sides can be compared.
  EXPECT_EQ(song->sample_gen_callback, static_cast<SampleGenCallback>(generator));
  // Loading fills in the defaults but must leave the running state at zero. The speed of 3 and
  // tempo of 150 may show up in default_speed and default_bpm only, not in speed and bpm.
  for (int32_t field : {song->tick_samples_left, song->tick_samples, song->global_volume, song->tick,
                        song->speed, song->bpm, song->row, song->order, song->next_row, song->next_order,
                        song->elapsed_ms}) {
    EXPECT_EQ(field, 0);
  }
  EXPECT_EQ(song_invariant_violation(*song.song), "");
}

TEST(Loader, RejectsAnyDifferenceInTheId) {
  // The variants change the letter case, the closing blank, the colon, the length of the word and
  // the starting position, so a comparison that ignores case or stops before the last character
  // would fail here.
  for (const char* id : {"Extended module: ", "extended Module: ", "Extended Module:X", "Extended Module;",
                         "Extended Modul: ", "XExtended Module:"}) {
    SCOPED_TRACE(id);
    XmModule m = one_pattern_module();
    m.id = id;
    EXPECT_EQ(xm_load(xm_write(m)), nullptr);
    EXPECT_STREQ(module_load_failure(), "bad_id");
  }
  const char id[] = "Extended Module: ";
  // The end pointer stops after 17 characters and leaves out the string's terminating zero, so the
  // file ends exactly where the rest of the header should begin.
  EXPECT_EQ(xm_load(std::vector<uint8_t>(id, id + 17)), nullptr) << "nothing but the id";
}

// The callbacks and embedded files are global state, so the order of steps matters. This test ends
// with no open callback set, and a later test that calls module_load directly has to set the
// callbacks again.
TEST(Loader, FailsWithoutFileOrCallbacks) {
  set_file_callbacks(file_open, file_close, file_read, file_seek, file_tell);
  EXPECT_EQ(module_load("no such file", nullptr), nullptr);
  EXPECT_STREQ(module_load_failure(), "open_failed");
  set_file_callbacks(nullptr, file_close, file_read, file_seek, file_tell);
  std::vector<uint8_t> bytes = xm_write(one_pattern_module());
  // The file is registered so that the missing open callback, and not a missing file, is what
  // makes the load fail.
  embedded_file_register("XM.XM", bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_EQ(module_load("XM.XM", nullptr), nullptr);
  EXPECT_STREQ(module_load_failure(), "no_file_callbacks");
  embedded_file_register("XM.XM", nullptr, 0);
  // Freeing null is allowed and reports false. LoadedSong relies on this when it holds the result
  // of a rejected load.
  EXPECT_FALSE(module_free(nullptr));
}

TEST(Loader, OrdersNamingMissingPatternsGetEmpty64RowPatterns) {
  XmModule m;
  for (int p = 0; p < 16; ++p) m.patterns.push_back({.rows = 8});
  // Only the first three orders count, so the highest pattern is 20 and 21 slots are needed: 0 to
  // 15 come from the file and 16 to 20 are filled in. Had the orders past the length counted, 50
  // would have made it 51.
  m.orders = {0, 20, 3, 40, 50};  // the last two lie beyond the song length
  m.song_length = 3;
  LoadedSong song(xm_load(xm_write(m)));
  ASSERT_NE(song.song, nullptr) << module_load_failure();
  EXPECT_EQ(song->referenced_patterns, 21);
  EXPECT_EQ(song->pattern_slots, 21);
  EXPECT_EQ(song->patterns[15].rows, 8);
  for (int p = 16; p <= 20; ++p) {
    // The row count is asserted, not just expected, because the loop below indexes 64 rows of
    // cells and would run past a shorter pattern. Its factor of 4 has to match the writer's
    // default channel count, as this module sets none.
    ASSERT_EQ(song->patterns[p].rows, 64);
    for (int c = 0; c < 64 * 4; ++c) EXPECT_EQ(song->patterns[p].cells[c].note, 0);
  }
  EXPECT_EQ(song->orders[3], 40) << "orders past the song length are kept as read";
}

// A first byte with the top bit set is a mask: its low five bits say which of note, instrument,
// volume, effect and parameter follow, in that order. 0x89 is 0x80 + 8 + 1, so a note and an
// effect follow, and the other fields become 0. A first byte without the top bit is the note
// itself, followed by the other four fields.
TEST(Loader, DecodesPackedAndPlainCells) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;  // one cell of a one-channel, one-row pattern
    PatternCell expected;
  };
  // Instrument numbers up to 128 are kept and higher ones become 0. In the plain cell with
  // instrument 255 the volume, effect and parameter must survive, so only the bad field is cleared
  // and not the whole cell.
  const Case cases[] = {
      {"flag_alone", {0x80}, {0, 0, 0, 0, 0}},
      {"plain_no_note", {0x00, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},
      {"plain_full", {49, 2, 0x40, 0x0f, 0x06}, {49, 2, 0x40, 0x0f, 0x06}},
      {"note_and_effect", {0x89, 61, 0x0d}, {61, 0, 0, 0x0d, 0}},
      {"instrument_and_parameter", {0x92, 7, 0x32}, {0, 7, 0, 0, 0x32}},
      {"all_fields_packed", {0x9f, 1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
      {"key_off", {0x81, 97}, {key_off_note, 0, 0, 0, 0}},
      {"instrument_128_stays", {0x82, 128}, {0, 128, 0, 0, 0}},
      {"instrument_129_cleared", {0x82, 129}, {0, 0, 0, 0, 0}},
      {"instrument_255_cleared", {0x00, 255, 1, 1, 1}, {0, 0, 1, 1, 1}},
      {"highest_note", {0x81, 96}, {96, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XmModule m = one_pattern_module(1, 1);
    // Raw data bypasses the writer's own cell encoding, so the loader sees exactly the bytes
    // listed in the case.
    m.patterns[0].raw_data = c.data;
    LoadedSong song(xm_load(xm_write(m)));
    ASSERT_NE(song.song, nullptr) << module_load_failure();
    const PatternCell& got = song->patterns[0].cells[0];
    EXPECT_EQ(std::tie(got.note, got.instrument, got.volume, got.effect, got.parameter),
              std::tie(c.expected.note, c.expected.instrument, c.expected.volume, c.expected.effect,
                       c.expected.parameter));
  }
}

// Cells are stored row by row, at index row * channels + channel. With three channels, row 1
// channel 2 is cell 5 and row 3 channel 0 is cell 9.
TEST(Loader, CellsAreRowMajorAndBothEncodingsAgree) {
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain" : "packed");
    XmModule m = one_pattern_module(3, 4);
    m.patterns[0].plain = plain;
    m.set_cell(0, 1, 2, {.note = 50, .instrument = 3, .volume = 0x20, .effect = 1, .parameter = 9});
    m.set_cell(0, 3, 0, {.note = 97});
    LoadedSong song(xm_load(xm_write(m)));
    ASSERT_NE(song.song, nullptr) << module_load_failure();
    const PatternCell* cells = song->patterns[0].cells;
    for (int c = 0; c < 12; ++c) {
      // Checking all twelve cells also catches a note that lands in a second place or a column and
      // row that are swapped.
      int expected_note = c == 1 * 3 + 2 ? 50 : c == 3 * 3 + 0 ? key_off_note : 0;
      EXPECT_EQ(cells[c].note, expected_note) << "cell " << c;
    }
    EXPECT_EQ(cells[5].instrument, 3);
    EXPECT_EQ(cells[5].volume, 0x20);
    EXPECT_EQ(cells[5].effect, 1);
    EXPECT_EQ(cells[5].parameter, 9);
  }
}

TEST(Loader, PatternWithoutDataKeepsItsRowsAllEmpty) {
  XmModule m = one_pattern_module(2, 32);  // no cells: written with packed size 0
  m.patterns.push_back({.rows = 2});
  // With two channels, row 1 channel 1 is cell 3. If the loader read any cell bytes for the first
  // pattern, it would start the second one at the wrong place and this note would be lost.
  m.set_cell(1, 1, 1, {.note = 12});
  m.orders = {0, 1};
  LoadedSong song(xm_load(xm_write(m)));
  ASSERT_NE(song.song, nullptr) << module_load_failure();
  EXPECT_EQ(song->patterns[0].rows, 32);
  for (int c = 0; c < 64; ++c) EXPECT_EQ(song->patterns[0].cells[c].note, 0);
  EXPECT_EQ(song->patterns[1].cells[3].note, 12) << "the next pattern follows the empty header";
}

// The message names the instrument the user has to look for: its number
// from 1 and its name, shown in printable characters without the padding.
TEST(Loader, TooManySamplesNamesTheInstrument) {
  XmModule m = one_pattern_module();
  m.instruments.push_back(instrument_with({XmSample{.points = {1, 2}}}));
  m.instruments.push_back(instrument_with(std::vector<XmSample>(40, XmSample{.points = {1, 2}})));
  // The byte 0x01 is not printable and becomes a question mark, and the two blanks at the end are
  // dropped. A hex escape takes in every hex digit after it, so a name that continued with a
  // letter from a to f would need the string split there.
  m.instruments.back().name = "grass\x01pad  ";
  LoadedSong song(xm_load(xm_write(m)));
  EXPECT_EQ(song.song, nullptr);
  EXPECT_STREQ(module_load_failure_message(), "instrument 2 (\"grass?pad\") has 40 samples; at most 16 are allowed");
}

TEST(Loader, SampleCountLimitAndEmptyInstruments) {
  // The counts are the edges of the allowed range: none, one, the maximum of 16 and the first one
  // that is rejected.
  for (int count : {0, 1, 16, 17}) {
    SCOPED_TRACE(count);
    XmModule m = one_pattern_module();
    m.instruments.push_back(instrument_with(std::vector<XmSample>(count, XmSample{.points = {1, 2}})));
    LoadedSong song(xm_load(xm_write(m)));
    if (count > 16) {
      EXPECT_EQ(song.song, nullptr);
      EXPECT_STREQ(module_load_failure(), "too_many_samples");
      // This instrument has no name, so the message leaves out the brackets and quotes instead of
      // showing them empty.
      EXPECT_STREQ(module_load_failure_message(), "instrument 1 has 17 samples; at most 16 are allowed");
      continue;
    }
    // A load that succeeds must also clear the message left by an earlier failure.
    EXPECT_STREQ(module_load_failure_message(), "");
    ASSERT_NE(song.song, nullptr) << module_load_failure();
    const Instrument& ins = song->instruments[0];
    EXPECT_EQ(ins.sample_count, count);
    for (int j = 0; j < 16; ++j) {
      // Compares two truth values, so it checks both directions: slots below the count must hold
      // real samples, and the rest must all be the shared empty one. With 16 samples no slot may
      // be empty.
      EXPECT_EQ(ins.samples[j] == &empty_sample, j >= count) << "slot " << j;
    }
  }
}

TEST(Loader, ReadsInstrumentFieldsEnvelopesAndFadeout) {
  XmModule m = one_pattern_module();
  XmInstrument ins = instrument_with({XmSample{.points = {1}}, XmSample{.points = {2}}});
  // The map changes from sample 0 to sample 1 at entry 48, and the checks at 47 and 48 would show
  // a table read one byte off.
  for (int n = 0; n < 96; ++n) ins.note_map[n] = n < 48 ? 0 : 1;
  // Sustain and loop positions are indexes of points, not ticks, so 2 names the last of the three
  // points. Type 7 has the on, sustain and loop bits all set.
  ins.volume_envelope = {.points = {{0, 64}, {10, 32}, {20, 0}}, .sustain = 1, .loop_start = 0, .loop_end = 2,
                         .type = 7};
  ins.panning_envelope = {.points = {{0, 32}}, .type = 1};  // one point: off
  ins.vibrato_type = 1;
  ins.vibrato_sweep = 2;
  ins.vibrato_depth = 3;
  ins.vibrato_rate = 4;
  ins.fadeout = 0x0800;
  m.instruments.push_back(ins);
  XmInstrument wraps = instrument_with({XmSample{.points = {1}}});
  // 0x8001 doubled is 0x10002, and only the low 16 bits are kept, which gives 0x0002. The first
  // instrument's 0x0800 becomes 0x1000 without wrapping.
  wraps.fadeout = 0x8001;  // doubled modulo 65536
  m.instruments.push_back(wraps);
  LoadedSong song(xm_load(xm_write(m)));
  ASSERT_NE(song.song, nullptr) << module_load_failure();
  const Instrument& a = song->instruments[0];
  EXPECT_EQ(a.note_map[47], 0);
  EXPECT_EQ(a.note_map[48], 1);
  EXPECT_EQ(a.volume_points, 3);
  EXPECT_EQ(a.volume_envelope[1].x, 10);
  EXPECT_EQ(a.volume_envelope[1].y, 32);
  EXPECT_EQ(a.volume_envelope[2].x, 20);
  EXPECT_EQ(a.volume_sustain, 1);
  EXPECT_EQ(a.volume_loop_end, 2);
  EXPECT_EQ(a.volume_type, 7);
  // Switching the envelope off clears its type only; the point count and the point itself are
  // still kept as read.
  EXPECT_EQ(a.panning_points, 1);
  EXPECT_EQ(a.panning_type, 0) << "an envelope of one point is off";
  EXPECT_EQ(a.panning_envelope[0].y, 32);
  EXPECT_EQ(std::tie(a.vibrato_type, a.vibrato_sweep, a.vibrato_depth, a.vibrato_rate),
            std::make_tuple(uint8_t{1}, uint8_t{2}, uint8_t{3}, uint8_t{4}));
  EXPECT_EQ(a.fadeout, 0x1000);
  EXPECT_EQ(song->instruments[1].fadeout, 0x0002);
}

TEST(Loader, ConvertsSampleHeaders) {
  struct Case {
    const char* name;
    XmSample sample;
    uint32_t length, loop_start, loop_length;
    uint8_t loop_kind;
  };
  // The four numbers are length, loop start, loop length and loop kind, all in points: the 500
  // points of the 16-bit case take 1000 bytes in the file. Kind 1 is no loop, 2 forward and 4
  // ping-pong, which wins when both bits are set. Without a usable loop the range becomes the
  // whole sample, so start 3 and length 4 turn into 0 and 10.
  const Case cases[] = {
      {"sixteen_bit_bytes_to_points",
       {.sixteen_bit = true, .points = std::vector<int16_t>(500), .loop = XmLoop::forward, .loop_start = 100,
        .loop_length = 200},
       500, 100, 200, 2},
      {"both_loop_bits_ping_pong", {.points = std::vector<int16_t>(10), .loop = XmLoop::both, .loop_start = 2,
                                    .loop_length = 4},
       10, 2, 4, 4},
      {"ping_pong", {.points = std::vector<int16_t>(10), .loop = XmLoop::ping_pong, .loop_start = 0,
                     .loop_length = 10},
       10, 0, 10, 4},
      {"empty_loop_is_no_loop", {.points = std::vector<int16_t>(10), .loop = XmLoop::forward, .loop_start = 3,
                                 .loop_length = 0},
       10, 0, 10, 1},
      {"no_loop_spans_the_sample", {.points = std::vector<int16_t>(10), .loop_start = 3, .loop_length = 4},
       10, 0, 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XmModule m = one_pattern_module();
    XmSample s = c.sample;
    // These values also test signedness: finetune and relative note are negative, while a panning
    // of 200 would turn negative if it were read as a signed byte.
    s.volume = 40;
    s.finetune = -16;
    s.panning = 200;
    s.relative_note = -12;
    m.instruments.push_back(instrument_with({s}));
    LoadedSong song(xm_load(xm_write(m)));
    ASSERT_NE(song.song, nullptr) << module_load_failure();
    const Sample& got = sample_of(song.song, 0, 0);
    EXPECT_EQ(got.length, c.length);
    EXPECT_EQ(got.loop_start, c.loop_start);
    EXPECT_EQ(got.loop_length, c.loop_length);
    EXPECT_EQ(got.loop_kind, c.loop_kind);
    // Loaded samples are 16-bit whatever the file held; 8-bit data is widened.
    EXPECT_EQ(got.bits, 16);
    EXPECT_EQ(got.volume, 40);
    EXPECT_EQ(got.finetune, -16);
    EXPECT_EQ(got.panning, 200);
    EXPECT_EQ(got.relative_note, -12);
  }
}

// Each stored value is the difference from the point before, so the bytes 1, 1, 1 add up to 1, 2,
// 3 and, scaled by 256, give 256, 512, 768. The sums must wrap at the sample's width: the step
// from 127 to -128 is stored as 1.
TEST(Loader, DeltaDecodesFileSamples) {
  XmModule m = one_pattern_module();
  // 8-bit: the bytes 1, 1, 1 are deltas.
  XmSample eight{.points = {}, .raw_data = std::vector<uint8_t>{1, 1, 1}};
  // The sample has raw bytes but no points to derive a length from, so the length is declared by
  // hand.
  eight.length_bytes = 3;
  // 8-bit extremes and 16-bit values whose deltas wrap around.
  XmSample extremes{.points = {127, -128, 0, -1}};
  XmSample sixteen{.sixteen_bit = true, .points = {32767, -32768, 0, -1, 12345}};
  // The three samples share one instrument and their data lie one after another, so a wrong byte
  // count for one would also spoil the next.
  m.instruments.push_back(instrument_with({eight, extremes, sixteen}));
  LoadedSong song(xm_load(xm_write(m)));
  ASSERT_NE(song.song, nullptr) << module_load_failure();
  EXPECT_EQ(points_of(sample_of(song.song, 0, 0)), (std::vector<int16_t>{256, 512, 768}));
  EXPECT_EQ(points_of(sample_of(song.song, 0, 1)), (std::vector<int16_t>{127 * 256, -128 * 256, 0, -256}));
  EXPECT_EQ(points_of(sample_of(song.song, 0, 2)), (std::vector<int16_t>{32767, -32768, 0, -1, 12345}));
}

// The guard is the point right after the loop's last one. A forward loop repeats its first point
// there and a ping-pong loop its last, while a sample without a loop keeps zero. In the forward
// loop of start 1 and length 3, it overwrites index 4, which held 50 * 256, with 20 * 256.
TEST(Loader, GuardPointFollowsTheLoop) {
  struct Case {
    const char* name;
    XmLoop loop;
    uint32_t loop_start, loop_length;
    int16_t guard;  // the point at the loop end after loading
  };
  // Points 10, 20, ... 80 (scaled by 256 as 8-bit data).
  const Case cases[] = {
      {"forward_copies_loop_start", XmLoop::forward, 2, 6, 30 * 256},
      {"ping_pong_repeats_last_point", XmLoop::ping_pong, 2, 6, 80 * 256},
      {"forward_inside_the_sample", XmLoop::forward, 1, 3, 20 * 256},
      {"no_loop_leaves_zero", XmLoop::none, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XmModule m = one_pattern_module();
    m.instruments.push_back(instrument_with(
        {{.points = {10, 20, 30, 40, 50, 60, 70, 80}, .loop = c.loop, .loop_start = c.loop_start,
          .loop_length = c.loop_length}}));
    LoadedSong song(xm_load(xm_write(m)));
    ASSERT_NE(song.song, nullptr) << module_load_failure();
    const Sample& s = sample_of(song.song, 0, 0);
    // In three of the cases this index is 8, one past the sample's eight points, so the buffer has
    // to be larger than the sample's length.
    EXPECT_EQ(s.data[s.loop_start + s.loop_length], c.guard);
    EXPECT_EQ(song_invariant_violation(*song.song), "");
  }
}

// Records every generator call and what the buffer held when it came.
struct GeneratorCall {
  // The order differs from the callback's parameters, which put the byte count and bits before the
  // instrument and sample.
  int instrument, sample, byte_count, bits;
  bool buffer_was_zero;
  // Compares every field, which lets a whole list of calls be checked against the expected one in
  // a single assertion.
  bool operator==(const GeneratorCall&) const = default;
};
// The callbacks are plain functions without a context argument, so the record has to be global. It
// must be cleared before each load that is checked.
std::vector<GeneratorCall> generator_calls;
int batch_calls = 0;

// Reading 16 bytes past byte_count checks that the buffer has zeroed room behind the sample as
// well as zeroed sample bytes.
void recording_generator(uint8_t* buffer, int byte_count, int bits, int instrument, int sample) {
  bool zero = true;
  for (int k = 0; k < byte_count + 16; ++k) zero = zero && buffer[k] == 0;
  generator_calls.push_back({instrument, sample, byte_count, bits, zero});
  // Plain values 1, 1, 1...: not delta-coded, so they must stay as written.
  if (bits == 16) {
    // Writes only the low byte of each point. The high byte is still zero from the cleared buffer,
    // so each point has the value 1.
    for (int k = 0; k < byte_count; k += 2) buffer[k] = 1;
  } else {
    for (int k = 0; k < byte_count; ++k) buffer[k] = 1;
  }
}

// Passes each job on to the single-sample generator in array order, so the same record serves both
// kinds of callback.
void recording_batch(const SampleGenJob* jobs, int count) {
  ++batch_calls;
  for (int k = 0; k < count; ++k) {
    const SampleGenJob& j = jobs[k];
    recording_generator(j.buffer, j.byte_count, j.bits, j.instrument_index, j.sample_index);
  }
}

TEST(Loader, GeneratorFillsSamplesInFileOrderAndTheFileBytesAreSkipped) {
  XmModule m = one_pattern_module();
  m.instruments.push_back(instrument_with(
      {XmSample{.points = {5, 5, 5}}, XmSample{.sixteen_bit = true, .points = {7, 7, 7, 7}}}));
  m.instruments.push_back(instrument_with({XmSample{.points = {}}, XmSample{.sixteen_bit = true, .points = {9}}}));
  // A last instrument read from after the generated ones proves that each
  // skip passed exactly the file's sample bytes.
  XmInstrument last = instrument_with({XmSample{.points = {3, 3}}});
  last.fadeout = 0x0123;
  m.instruments.push_back(last);
  std::vector<uint8_t> bytes = xm_write(m);
  set_file_callbacks(file_open, file_close, file_read, file_seek, file_tell);

  // Each entry holds instrument, sample, bytes, bits and whether the buffer was zero. Sizes are in
  // bytes, so the four 16-bit points of sample 0/1 appear as 8.
  const std::vector<GeneratorCall> expected = {
      {0, 0, 3, 8, true}, {0, 1, 8, 16, true}, {1, 1, 2, 16, true}, {2, 0, 2, 8, true}};
  // One call per sample, all of them handed over at once, or all at once
  // later (deferred): the same jobs in the same order, the same samples.
  enum class Mode { in_turn, batched, deferred };
  // The device is chosen before it is opened, and it stays open for the whole loop because each
  // mode ends by starting the player.
  audio_use_manual_device();
  ASSERT_TRUE(audio_open(44100));
  for (Mode mode : {Mode::in_turn, Mode::batched, Mode::deferred}) {
    SCOPED_TRACE(static_cast<int>(mode));
    generator_calls.clear();
    batch_calls = 0;
    embedded_file_register("XM.XM", bytes.data(), static_cast<int>(bytes.size()));
    LoadedSong song(mode == Mode::in_turn   ? module_load("XM.XM", recording_generator)
                    : mode == Mode::batched ? module_load_batched("XM.XM", recording_batch)
                                            : module_load_deferred("XM.XM", recording_batch));
    // The registration is dropped before the deferred samples are made, so making them cannot
    // depend on going back to the file.
    embedded_file_register("XM.XM", nullptr, 0);
    ASSERT_NE(song.song, nullptr) << module_load_failure();
    if (mode == Mode::deferred) {
      EXPECT_TRUE(generator_calls.empty());
      EXPECT_FALSE(player_start(song.song)) << "played before its samples were made";
      EXPECT_TRUE(module_make_samples(song.song));
      // Returns true although there is no work. The checks below on the list of calls and on a
      // single batch show that nothing was generated twice.
      EXPECT_TRUE(module_make_samples(song.song)) << "a second call has nothing left to make";
    }
    EXPECT_EQ(generator_calls, expected) << "the empty sample 1/0 is not generated";
    EXPECT_EQ(batch_calls, mode == Mode::in_turn ? 0 : 1);

    // The generator wrote 1 everywhere. Plain 8-bit values become 256 each; if they were treated
    // as deltas they would climb to 256, 512, 768.
    EXPECT_EQ(points_of(sample_of(song.song, 0, 0)), (std::vector<int16_t>{256, 256, 256}));
    EXPECT_EQ(points_of(sample_of(song.song, 0, 1)), (std::vector<int16_t>{1, 1, 1, 1}));
    EXPECT_EQ(points_of(sample_of(song.song, 1, 1)), (std::vector<int16_t>{1}));
    EXPECT_EQ(sample_of(song.song, 1, 0).data, nullptr);
    EXPECT_EQ(song->instruments[2].fadeout, 0x0246);
    EXPECT_EQ(song_invariant_violation(*song.song), "");
    EXPECT_TRUE(player_start(song.song));
    // The song must be stopped before the end of the loop body, where LoadedSong frees it.
    player_stop(song.song);
  }
  audio_close();

  // A deferred song released before its samples are made frees them all
  // (the sanitiser's leak check watches).
  embedded_file_register("XM.XM", bytes.data(), static_cast<int>(bytes.size()));
  // module_free returns false for null, so a true result also shows that the deferred load
  // succeeded.
  EXPECT_TRUE(module_free(module_load_deferred("XM.XM", recording_batch)));
  embedded_file_register("XM.XM", nullptr, 0);

  // A file rejected after its first instruments generates nothing: the
  // samples wait until the whole file is accepted.
  generator_calls.clear();
  XmModule bad = m;
  // The instrument with 17 samples comes after three good ones, so the loader has already passed
  // samples it could have generated when it rejects the file.
  bad.instruments.push_back(instrument_with(std::vector<XmSample>(17, XmSample{.points = {1}})));
  // Holds the complete file: the load fails because of the sample count, not because data is
  // missing.
  const std::vector<uint8_t> cut = xm_write(bad);
  embedded_file_register("XM.XM", cut.data(), static_cast<int>(cut.size()));
  LoadedSong rejected(module_load("XM.XM", recording_generator));
  embedded_file_register("XM.XM", nullptr, 0);
  EXPECT_EQ(rejected.song, nullptr);
  EXPECT_STREQ(module_load_failure(), "too_many_samples");
  EXPECT_TRUE(generator_calls.empty());
}

}  // namespace
