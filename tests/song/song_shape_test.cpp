// The built-in song as the show's loader sees it: it unpacks to its declared
// size, registers as "XM.XM", and loads with exactly the shape the timeline
// and the instrument rendering rely on, using only what the player plays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "data/builtin_song.h"
#include "data/embedded_files.h"
#include "player/song.h"
#include "song_compiler/score.h"

namespace {

// Matches a buffer that is given back with std::free rather than delete[]. unique_ptr skips the
// deleter on null.
struct FreeBytes {
  void operator()(uint8_t* p) const { std::free(p); }
};
using Bytes = std::unique_ptr<uint8_t, FreeBytes>;

struct FreeSong {
  void operator()(Song* s) const { module_free(s); }
};
using SongPtr = std::unique_ptr<Song, FreeSong>;

// The song unpacked and registered the way the show's start-up does it.
class BuiltinSong : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, though TearDown still does.
  void SetUp() override {
    // The first four bytes hold the unpacked size, so a usable blob must be longer than that.
    ASSERT_GT(packed_song_size, 4);
    bytes_.reset(rle_decode(packed_song, packed_song_size, &size_));
    ASSERT_NE(bytes_, nullptr);
    // The registry gets a bare pointer and bytes_ stays the owner, so the buffer must outlive the
    // entry.
    embedded_file_register("XM.XM", bytes_.get(), size_);
    set_file_callbacks(file_open, file_close, file_read, file_seek, file_tell);
  }
  // Clears the entry while the buffer still exists, since the fixture's members are destroyed
  // after TearDown.
  void TearDown() override { embedded_file_register("XM.XM", nullptr, 0); }

  Bytes bytes_;
  int size_ = 0;
};

TEST_F(BuiltinSong, UnpacksToItsDeclaredSizeAndIsTheScore) {
  // Low byte first: bytes 0x34 0x12 0 0 declare 0x1234, or 4660 bytes.
  const int32_t declared = packed_song[0] | packed_song[1] << 8 | packed_song[2] << 16 |
                           static_cast<int32_t>(packed_song[3]) << 24;
  EXPECT_EQ(size_, declared);
  EXPECT_EQ(std::memcmp(bytes_.get(), "Extended Module: ", 17), 0);
  // Looked up in lower case although registered in upper case. The equal pointers show that the
  // registry hands out the same buffer, not a copy.
  EXPECT_EQ(embedded_file_data("xm.xm"), bytes_.get());
  EXPECT_EQ(embedded_file_size("XM.XM"), size_);

  // The built-in bytes are what the committed score compiles to.
  Score score;
  std::string error;
  ASSERT_TRUE(load_score_folder(QELV4_SOURCE_DIR "/assets/song", score, error)) << error;
  const std::vector<uint8_t> module = write_xm(score);
  // Fatal on a mismatch, so the memcmp below cannot run past the shorter buffer.
  ASSERT_EQ(module.size(), static_cast<size_t>(size_));
  EXPECT_EQ(std::memcmp(module.data(), bytes_.get(), module.size()), 0);
}

TEST_F(BuiltinSong, LoadsWithTheShapeOfTheShow) {
  SongPtr song(module_load("XM.XM", nullptr));
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(song->channel_count, 12);
  EXPECT_EQ(song->song_length, 21);
  EXPECT_EQ(song->restart_position, 0);
  // In an XM header bit 0 selects the linear frequency table.
  EXPECT_EQ(song->flags & 1, 1);
  EXPECT_EQ(song->default_speed, 6);
  EXPECT_EQ(song->default_bpm, 160);
  // 21 orders draw on 16 patterns: 0 is played three times, and 7, 9 and 13 twice. Pattern 7 sits
  // at orders 7 and 16.
  const uint8_t orders[21] = {3, 2, 8, 4, 5, 1, 6, 7, 0, 0, 10, 0, 9, 9, 11, 12, 7, 13, 13, 14, 15};
  EXPECT_EQ(std::memcmp(song->orders, orders, 21), 0);
  EXPECT_EQ(song->pattern_slots, 16);
  // Pattern 7 also has 64 rows; its break cuts it short, not a smaller row count.
  for (int p = 0; p < song->pattern_slots; ++p) EXPECT_EQ(song->patterns[p].rows, 64) << p;

  ASSERT_EQ(song->instrument_count, 16);
  for (int i = 0; i < 16; ++i) {
    const Instrument& instrument = song->instruments[i];
    ASSERT_EQ(instrument.sample_count, 1) << i;
    const Sample& sample = *instrument.samples[0];
    const bool short_note = i == 3 || i == 4 || i == 5 || i == 14 || i == 15;
    // In points, not bytes: 0.6 s or 2.5 s at 44100 Hz.
    EXPECT_EQ(sample.length, short_note ? 26460u : 110250u) << i;
    EXPECT_EQ(sample.bits, 16) << i;
    // With the finetune below, in 128ths of a semitone, this is 28.8125 semitones above XM's 8363
    // Hz base: about 44170 Hz, close to the output rate.
    EXPECT_EQ(sample.relative_note, 29) << i;
    EXPECT_EQ(sample.finetune, -24) << i;
    EXPECT_LE(sample.loop_start + sample.loop_length, sample.length) << i;
    // The file carries no sound: every point of every sample is zero.
    bool silent = true;
    // Folded into one flag, so a bad sample gives one failure instead of one per point.
    for (uint32_t k = 0; k < sample.length; ++k) silent = silent && sample.data[k] == 0;
    EXPECT_TRUE(silent) << i;
  }
}

// Pattern 7 breaks after its row 15, nothing else breaks, and no cell holds
// anything the player would ignore.
TEST_F(BuiltinSong, UsesOnlyWhatThePlayerPlays) {
  SongPtr song(module_load("XM.XM", nullptr));
  ASSERT_NE(song, nullptr);
  int breaks = 0;
  for (int p = 0; p < song->pattern_slots; ++p) {
    const Pattern& pattern = song->patterns[p];
    for (int row = 0; row < pattern.rows; ++row) {
      for (int c = 0; c < song->channel_count; ++c) {
        // Cells lie row by row: with 12 channels, row 15 channel index 2 is cell 182.
        const PatternCell& cell = pattern.cells[row * song->channel_count + c];
        SCOPED_TRACE(::testing::Message() << "pattern " << p << " row " << row << " channel " << c + 1);
        EXPECT_TRUE(cell.note <= 96 || cell.note == key_off_note);
        EXPECT_LE(cell.instrument, 16);
        const uint8_t v = cell.volume;
        // Empty, set volume (0x10 to 0x50 for 0 to 64, so 0x30 is 32), slide down (0x6x) or set
        // panning (0xCx).
        EXPECT_TRUE(v == 0 || (v >= 0x10 && v <= 0x50) || (v >> 4) == 0x6 || (v >> 4) == 0xC) << int(v);
        switch (cell.effect) {
          case 0:
            // Effect 0 with a parameter would be an arpeggio, so an empty effect needs a zero
            // here.
            EXPECT_EQ(cell.parameter, 0);
            break;
          case 3:
          case 9:
            break;
          case 0x0D:
            EXPECT_EQ(p, 7);
            EXPECT_EQ(row, 15);
            // A zero parameter makes the next order start at its row 0.
            EXPECT_EQ(cell.parameter, 0);
            ++breaks;
            break;
          default:
            ADD_FAILURE() << "effect " << int(cell.effect);
        }
      }
    }
  }
  // The checks inside the switch would also pass with no break at all, or with one in several
  // channels.
  EXPECT_EQ(breaks, 1);
}

// The loader reads back every cell and instrument setting the score wrote.
TEST_F(BuiltinSong, LoadsExactlyWhatTheScoreSays) {
  Score score;
  std::string error;
  ASSERT_TRUE(load_score_folder(QELV4_SOURCE_DIR "/assets/song", score, error)) << error;
  SongPtr song(module_load("XM.XM", nullptr));
  ASSERT_NE(song, nullptr);
  ASSERT_EQ(song->pattern_slots, static_cast<int>(score.patterns.size()));
  int notes = 0;
  for (int p = 0; p < song->pattern_slots; ++p) {
    const ScorePattern& written = score.patterns[p];
    for (int i = 0; i < written.rows * score.channels; ++i) {
      const ScoreCell& w = written.cells[i];
      const PatternCell& r = song->patterns[p].cells[i];
      SCOPED_TRACE(::testing::Message() << "pattern " << p << " row " << i / score.channels << " channel "
                                        << i % score.channels + 1);
      // The score has its own key-off mark, which becomes the player's; other notes pass
      // unchanged.
      EXPECT_EQ(r.note, w.note == score_key_off ? key_off_note : w.note);
      EXPECT_EQ(r.instrument, w.instrument);
      EXPECT_EQ(r.volume, w.volume);
      EXPECT_EQ(r.effect, w.effect);
      EXPECT_EQ(r.parameter, w.parameter);
      notes += w.note != 0;
    }
  }
  // Keeps two nearly empty songs from passing as equal.
  EXPECT_GT(notes, 1000);
  for (int i = 0; i < song->instrument_count; ++i) {
    const ScoreInstrument& w = score.instruments[i];
    const Instrument& r = song->instruments[i];
    const Sample& sample = *r.samples[0];
    SCOPED_TRACE(w.name);
    EXPECT_EQ(sample.volume, w.volume);
    EXPECT_EQ(sample.panning, w.panning);
    // The score counts loop kinds from 0 while the loaded sample has one bit for each: 0, 1 and 2
    // become 1, 2 and 4.
    EXPECT_EQ(sample.loop_kind, w.loop_kind == 0 ? 1 : w.loop_kind == 1 ? 2 : 4);
    if (w.loop_kind != 0) {
      EXPECT_EQ(sample.loop_start, static_cast<uint32_t>(w.loop_start));
      EXPECT_EQ(sample.loop_length, static_cast<uint32_t>(w.loop_length));
    }
    // The loaded value is twice the score's: 100 there reads back as 200.
    EXPECT_EQ(r.fadeout, 2 * w.fadeout);
    ASSERT_EQ(r.volume_points, w.envelope.size());
    for (size_t k = 0; k < w.envelope.size(); ++k) {
      EXPECT_EQ(r.volume_envelope[k].x, w.envelope[k].tick);
      EXPECT_EQ(r.volume_envelope[k].y, w.envelope[k].level);
    }
    // Bit 1 flags a sustain point. A negative index in the score means none, so the index is
    // compared only when there is one.
    EXPECT_EQ((r.volume_type & 2) != 0, w.sustain >= 0);
    if (w.sustain >= 0) {
      EXPECT_EQ(r.volume_sustain, w.sustain);
    }
  }
}

struct GenCall {
  int byte_count, bits, instrument, sample;
};
// Global because the callback takes no context argument through which a test could pass its own
// list.
std::vector<GenCall> gen_calls;
void record_gen_call(uint8_t*, int byte_count, int bits, int instrument, int sample) {
  gen_calls.push_back({byte_count, bits, instrument, sample});
}

TEST_F(BuiltinSong, AsksForEveryInstrumentsNoteInOrder) {
  // The list outlives a test, so a repeated run in the same process would otherwise add to the old
  // calls.
  gen_calls.clear();
  SongPtr song(module_load("XM.XM", record_gen_call));
  ASSERT_NE(song, nullptr);
  ASSERT_EQ(gen_calls.size(), 16u);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(gen_calls[i].instrument, i);
    EXPECT_EQ(gen_calls[i].sample, 0);
    EXPECT_EQ(gen_calls[i].bits, 16);
    // Two bytes a point: 110250 points ask for 220500 bytes.
    EXPECT_EQ(gen_calls[i].byte_count, 2 * static_cast<int>(song->instruments[i].samples[0]->length));
  }
}

}  // namespace
