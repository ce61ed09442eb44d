// The score compiler: what it reads, what it refuses and how it packs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "score_fixture.h"
#include "song_compiler/score.h"

namespace {

// Exercises the score compiler in three stages: parsing text into a Score, checking a Score
// against what the show needs, and packing bytes. The parsers stop with false and one error
// string, while the checker returns a list of faults, which is flattened here so that an empty
// string means acceptance. Checker tests start from the valid fixture and change it; parser tests
// build short texts in memory. The last test joins loading and checking on the score in the source
// tree.
std::string joined(const std::vector<std::string>& faults) {
  std::string text;
  for (const auto& fault : faults) text += fault + "\n";
  return text;
}

TEST(ScoreCheck, TheFixtureHasTheShapeOfTheShow) {
  // The baseline for the fault cases below: if the fixture itself had faults, a message found
  // there might not come from the deliberate break.
  EXPECT_EQ(joined(check_score(valid_score())), "");
}

// Each case breaks the fixture in one way; the message must say where.
struct Fault {
  // Only labels the case in the failure output.
  const char* what;
  // Changes a fresh valid score in place.
  std::function<void(Score&)> breaks;
  // A part of the expected fault text, not necessarily the whole of it.
  const char* message;
};

TEST(ScoreCheck, RefusesWhatTheShowOrThePlayerCannotTake) {
  // score_cell counts channels from 0 but messages count from 1, so channel index 2 is reported as
  // channel 3. Patterns and rows are reported as they are indexed. Effects print as one digit or
  // letter, with A for 10, so 0x14 (20) appears as K.
  const Fault faults[] = {
      {"an effect the player ignores", [](Score& s) { score_cell(s, 4, 12, 2).effect = 0x0F; },
       "pattern 4 row 12 channel 3 (--- .. .. F00): the player does not play effect F"},
      {"an effect the player plays but the song does not use", [](Score& s) { score_cell(s, 4, 12, 2).effect = 0x14; },
       "pattern 4 row 12 channel 3 (--- .. .. K00): the song uses only the effects 3, 9 and D"},
      {"arpeggio", [](Score& s) { score_cell(s, 0, 0, 0).parameter = 0x37; },
       "pattern 0 row 0 channel 1 (--- .. .. 037): arpeggio"},
      {"volume slide up", [](Score& s) { score_cell(s, 9, 63, 11).volume = 0x72; },
       "pattern 9 row 63 channel 12 (--- .. +2 ...): the song uses only set volume"},
      {"panning slide", [](Score& s) { score_cell(s, 1, 5, 4).volume = 0xD3; },
       "pattern 1 row 5 channel 5"},
      {"volume above 64", [](Score& s) { score_cell(s, 1, 6, 4).volume = 0x51; },
       "pattern 1 row 6 channel 5"},
      {"a break outside pattern 7", [](Score& s) { score_cell(s, 0, 31, 6).effect = 0x0D; },
       "pattern 0 row 31 channel 7 (--- .. .. D00): only pattern 7 breaks"},
      {"the break on another row", [](Score& s) {
         // The old break is cleared first, so the pattern still has just one break, now on row 16.
         score_cell(s, 7, 15, 0).effect = 0;
         score_cell(s, 7, 16, 0).effect = 0x0D;
       },
       "pattern 7 row 16 channel 1"},
      {"no break in pattern 7", [](Score& s) { score_cell(s, 7, 15, 0).effect = 0; },
       "pattern 7 row 15: needs the break D00"},
      {"a break into the middle of the next order",
       [](Score& s) { score_cell(s, 7, 15, 0).parameter = 0x16; },
       "pattern 7 row 15 channel 1 (--- .. .. D16): the break goes to row 0"},
      {"an instrument that does not exist", [](Score& s) { score_cell(s, 3, 2, 1).instrument = 17; },
       "pattern 3 row 2 channel 2 (--- 17 .. ...): instrument 17 does not exist"},
      {"a sample offset past the end", [](Score& s) {
         // Instrument 4 is one of the fixture's short ones, with 26460 points. An offset parameter
         // of 103 would still fit (26368); 104 is 68 in hexadecimal, hence 968 in the message.
         ScoreCell& cell = score_cell(s, 2, 0, 0);
         cell = {49, 4, 0, 9, 104};  // 104 x 256 = 26624 > 26460
       },
       "pattern 2 row 0 channel 1 (C-4 04 .. 968): the sample offset lies past the end"},
      {"a pattern too short", [](Score& s) {
         s.patterns[5].rows = 32;
         // The cells shrink with the rows, keeping rows x channels cells (384), so the row count
         // is what is wrong and not the storage.
         s.patterns[5].cells.resize(32 * 12);
       },
       "pattern 5 has 32 rows"},
      {"a missing pattern", [](Score& s) { s.patterns.pop_back(); }, "16 patterns"},
      {"another order list", [](Score& s) { s.orders.pop_back(); }, "song.txt: the order list must be 3 2 8"},
      {"another tempo", [](Score& s) { s.bpm = 125; }, "song.txt: bpm is 125, the show needs 160"},
      {"another speed", [](Score& s) { s.speed = 3; }, "song.txt: speed is 3"},
      {"the Amiga table", [](Score& s) { s.linear = false; }, "linear"},
      {"a restart elsewhere", [](Score& s) { s.restart = 2; }, "restart is 2"},
      {"ten channels", [](Score& s) { s.channels = 10; }, "channels is 10"},
      {"a sample of the wrong length", [](Score& s) { s.instruments[3].length = 110250; },
       "instrument 4: the rendered note is 26460 points long, not 110250"},
      {"the wrong preset", [](Score& s) { s.instruments[15].name = "Snare1h"; },
       "instrument 16: plays the preset Jsnare1g, not Snare1h"},
      {"a sample at another pitch", [](Score& s) { s.instruments[0].relative_note = 0; },
       "instrument 1: relative note 29"},
      {"a loop past the end", [](Score& s) {
         // Start and length each fit in the 110250 points of instrument 13, but together they
         // reach 120000, so the check has to be on their sum.
         s.instruments[12].loop_kind = 1;
         s.instruments[12].loop_start = 100000;
         s.instruments[12].loop_length = 20000;
       },
       "instrument 13: the loop must lie inside"},
      {"an envelope going back in time", [](Score& s) {
         // The ticks run 0, 10, 5: the third point lies before the second.
         s.instruments[6].envelope = {{0, 64}, {10, 30}, {5, 0}};
       },
       "instrument 7: envelope ticks start at 0 and rise"},
      {"a sustain point beyond the envelope", [](Score& s) {
         s.instruments[6].envelope = {{0, 64}, {10, 0}};
         // Sustain is an index from 0, so with two points 2 is the first value out of range.
         s.instruments[6].sustain = 2;
       },
       "instrument 7: the sustain point"},
      {"fifteen instruments", [](Score& s) { s.instruments.pop_back(); }, "16 instruments, not 15"},
  };
  for (const Fault& fault : faults) {
    // Rebuilt for each case, so that no break carries over into the next.
    Score score = valid_score();
    fault.breaks(score);
    const std::string messages = joined(check_score(score));
    // Searches instead of comparing whole texts, since one break may cause several faults.
    EXPECT_NE(messages.find(fault.message), std::string::npos)
        << fault.what << ": expected \"" << fault.message << "\" in:\n"
        << messages;
  }
}

TEST(ScoreCheck, AcceptsEverythingThePlayerPlays) {
  Score score = valid_score();
  // Cells at the edges of what is allowed: lowest and highest note (1 and 96), last instrument
  // (16), set volume from 0x10 to 0x50, key-off with and without other columns, and the largest
  // sample offset that fits instrument 4, 103 x 256 = 26368 of 26460 points.
  const ScoreCell played[] = {
      {49, 1, 0x10, 0, 0},    {96, 16, 0x50, 3, 0xFF}, {1, 2, 0x60, 9, 0},
      {score_key_off, 0, 0x6F, 0, 0}, {13, 3, 0xC0, 3, 0}, {25, 4, 0xCF, 9, 103},
  };
  // Places the cells on a diagonal, each in its own row and channel. Pattern 10 is used because
  // pattern 7 has the required break. The bound 6 must follow the size of the array.
  for (int i = 0; i < 6; ++i) score_cell(score, 10, i, i) = played[i];
  EXPECT_EQ(joined(check_score(score)), "");
}

// A two-row score text around the given cell lines.
std::string pattern_text(const std::string& row0, const std::string& row1) {
  return "pattern 3 rows 2\n" + row0 + "\n" + row1 + "\n";
}

// Makes a full row of 12 channels with only the first cell chosen and the others empty. The row
// number gets a leading zero below 10. A first cell that itself contains " | " yields 13 cells,
// which one fault case uses.
std::string row_of(int row, const std::string& first_cell) {
  std::string text = (row < 10 ? "0" : "") + std::to_string(row) + " | " + first_cell;
  for (int c = 1; c < 12; ++c) text += " | --- .. .. ...";
  return text + " |";
}

TEST(ScoreParse, ReadsTheCellNotation) {
  const struct {
    const char* text;
    // Notes count from C-0 = 1 with twelve to an octave, so F#4 is 1 + 4 x 12 + 6 = 55.
    // Instruments are decimal, but volumes are hexadecimal and stored 0x10 higher: "40" is 64 and
    // becomes 0x50. A slide or panning digit goes in the low half of the byte, as in -3 for 0x63
    // and P8 for 0xC8.
    ScoreCell cell;
  } cases[] = {
      {"C-4 01 40 ...", {49, 1, 0x50, 0, 0}},
      {"F#4 13 00 308", {55, 13, 0x10, 3, 8}},  // a sharp is not a comment
      {"B-7 16 -3 9A0", {96, 16, 0x63, 9, 0xA0}},
      {"C-0 .. P8 D00", {1, 0, 0xC8, 0x0D, 0}},
      {"=== .. .. ...", {score_key_off, 0, 0, 0, 0}},
      {"^^^ .. 20 ...", {score_key_off, 0, 0x30, 0, 0}},
      {"--- 02 +F F06", {0, 2, 0x7F, 0x0F, 6}},
  };
  for (const auto& c : cases) {
    Score score;
    // The channel count comes from the header, which is not parsed here, so it must be set before
    // the rows are checked against it.
    score.channels = 12;
    std::string error;
    ASSERT_TRUE(parse_score_patterns(pattern_text(row_of(0, c.text), row_of(1, "--- .. .. ...")),
                                     "t.txt", score, error))
        << c.text << ": " << error;
    // Patterns are indexed by their number, so number 3 is at index 3 although the text has no
    // other pattern.
    const ScoreCell& got = score.patterns[3].cells[0];
    EXPECT_EQ(got.note, c.cell.note) << c.text;
    EXPECT_EQ(got.instrument, c.cell.instrument) << c.text;
    EXPECT_EQ(got.volume, c.cell.volume) << c.text;
    EXPECT_EQ(got.effect, c.cell.effect) << c.text;
    EXPECT_EQ(got.parameter, c.cell.parameter) << c.text;
    // "^^^" is a second spelling of key-off that is written back as "===", so it cannot give its
    // own text again. The other cells must survive the round trip unchanged.
    if (c.text[0] != '^') {
      EXPECT_EQ(cell_text(got), c.text);
    }
  }
}

TEST(ScoreParse, SyntaxFaultsNameTheFileLineAndCell) {
  // Column widths and bases matter here: instrument "1" lacks its second digit, and volume "41" is
  // hexadecimal 65, one past the maximum. In the row number case the second line repeats row 0
  // where row 1 is due.
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {pattern_text(row_of(0, "H-4 01 40 ..."), row_of(1, "--- .. .. ...")),
       "t.txt line 2: pattern 3 row 0 channel 1: bad note 'H-4'"},
      {pattern_text(row_of(0, "C-4 1 40 ..."), row_of(1, "--- .. .. ...")), "bad instrument '1'"},
      {pattern_text(row_of(0, "C-4 01 41 ..."), row_of(1, "--- .. .. ...")), "bad volume column '41'"},
      {pattern_text(row_of(0, "C-4 01 40 3G0"), row_of(1, "--- .. .. ...")), "bad effect '3G0'"},
      {pattern_text(row_of(0, "C-4 01 40"), row_of(1, "--- .. .. ...")),
       "channel 1: a cell is note, instrument, volume and effect"},
      {pattern_text(row_of(0, "--- .. .. ..."), row_of(0, "--- .. .. ...")),
       "t.txt line 3: pattern 3 row 1: expected the row number 1"},
      {pattern_text(row_of(0, "--- .. .. ... | --- .. .. ..."), row_of(1, "--- .. .. ...")),
       "13 cells for 12 channels"},
      {"pattern 3 rows 2\n" + row_of(0, "--- .. .. ...") + "\n", "pattern 3 has 1 of its 2 rows"},
      {pattern_text(row_of(0, "--- .. .. ..."), row_of(1, "--- .. .. ...")) +
           pattern_text(row_of(0, "--- .. .. ..."), row_of(1, "--- .. .. ...")),
       "t.txt line 4: pattern 3 is written twice"},
  };
  for (const auto& c : cases) {
    Score score;
    score.channels = 12;
    std::string error;
    EXPECT_FALSE(parse_score_patterns(c.text, "t.txt", score, error)) << c.message;
    EXPECT_NE(error.find(c.message), std::string::npos) << "expected \"" << c.message << "\", got \""
                                                        << error << "\"";
  }
}

TEST(ScoreParse, ReadsTheHeader) {
  // Covers comments on a line of their own and after a value, and the indented lines that belong
  // to the instrument above them.
  const std::string text =
      "# comment\n"
      "channels 12\nspeed 6\nbpm 160\nrestart 0\nfrequency linear\n"
      "orders 3 2 8\n"
      "instrument 02 Dist1a   # low guitar\n"
      "  length 110250\n  volume 44\n  panning 96\n  relative 29\n  finetune -28\n"
      "  loop forward 22050 66076\n  envelope 0:64 3:32 9:0\n  sustain 1\n  fadeout 2048\n";
  Score score;
  std::string error;
  ASSERT_TRUE(parse_score_header(text, "song.txt", score, error)) << error;
  EXPECT_EQ(score.orders, (std::vector<int>{3, 2, 8}));
  // Writing only instrument 02 still makes two entries, because the list is indexed by number
  // minus one; the gap keeps number 0.
  ASSERT_EQ(score.instruments.size(), 2u);
  EXPECT_EQ(score.instruments[0].number, 0);  // instrument 1 not written
  const ScoreInstrument& guitar = score.instruments[1];
  EXPECT_EQ(guitar.name, "Dist1a");
  EXPECT_EQ(guitar.panning, 96);
  EXPECT_EQ(guitar.finetune, -28);
  EXPECT_EQ(guitar.loop_kind, 1);
  EXPECT_EQ(guitar.loop_length, 66076);
  ASSERT_EQ(guitar.envelope.size(), 3u);
  EXPECT_EQ(guitar.envelope[1].tick, 3);
  EXPECT_EQ(guitar.envelope[1].level, 32);
  EXPECT_EQ(guitar.sustain, 1);

  // Numbers in the header are compared by value, so "01" and "1" are the same instrument and the
  // second is a duplicate.
  const struct {
    const char* text;
    const char* message;
  } faults[] = {
      {"tempo 160\n", "song.txt line 1: unknown header line 'tempo'"},
      {"  volume 3\n", "an indented property belongs to an instrument"},
      {"instrument 01 A\n  colour red\n", "line 2: unknown instrument property 'colour'"},
      {"instrument 01 A\n  envelope 0:64 10\n", "tick:level"},
      {"instrument 01 A\ninstrument 1 B\n", "instrument 1 is written twice"},
      {"orders 3 300\n", "orders are pattern numbers 0..255"},
  };
  for (const auto& f : faults) {
    // A new score for each text, so that what a failed parse has stored cannot affect the next
    // one.
    Score broken;
    EXPECT_FALSE(parse_score_header(f.text, "song.txt", broken, error)) << f.text;
    EXPECT_NE(error.find(f.message), std::string::npos) << error;
  }
}

TEST(RlePack, EscapesZerosAndRuns) {
  // Zero is the escape byte. 0 0 stands for a single zero; 0 n v with n above 0 stands for n + 1
  // copies of v, so four sevens become 0 3 7. One code covers at most 256 copies: 260 nines split
  // into 256 (0 255 9) and 4 (0 3 9), while the two nines left over from 258 stay plain. Zeros are
  // worth packing from two on, other values from four.
  const struct {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> code;  // after the 4-byte size
  } cases[] = {
      {{}, {}},
      {{0x41, 0, 7, 7, 7, 7}, {0x41, 0, 0, 0, 3, 7}},
      {{0, 0}, {0, 1, 0}},
      {{5, 5, 5}, {5, 5, 5}},  // a run of three costs as much as the bytes
      {std::vector<uint8_t>(256, 0), {0, 255, 0}},
      {std::vector<uint8_t>(257, 0), {0, 255, 0, 0, 0}},
      {std::vector<uint8_t>(258, 9), {0, 255, 9, 9, 9}},
      {std::vector<uint8_t>(260, 9), {0, 255, 9, 0, 3, 9}},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> packed = rle_pack(c.bytes);
    // Even empty input gives the four size bytes, and the lines below index them without further
    // checks.
    ASSERT_GE(packed.size(), 4u);
    // The unpacked size comes first, low byte first.
    const uint32_t size = packed[0] | packed[1] << 8 | packed[2] << 16 | uint32_t(packed[3]) << 24;
    EXPECT_EQ(size, c.bytes.size());
    EXPECT_EQ(std::vector<uint8_t>(packed.begin() + 4, packed.end()), c.code) << c.bytes.size();
  }
}

TEST(ScoreFolder, TheCommittedScoreIsAccepted) {
  Score score;
  std::string error;
  // The macro must be a string literal, as it is joined to the path by standing next to it.
  // Loading covers the syntax; the check after it covers the shape and needs a fully loaded score.
  ASSERT_TRUE(load_score_folder(QELV4_SOURCE_DIR "/assets/song", score, error)) << error;
  EXPECT_EQ(joined(check_score(score)), "");
}

}  // namespace
