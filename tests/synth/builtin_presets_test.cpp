// The fifteen built-in presets as compiled from their sources: sizes,
// headers, sections, the values that are fixed, and the ranges that every
// preset keeps so that the engine's tables are never left.
#include "data/builtin_presets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "synth/preset_reader.h"

namespace {

// The durations are float because EXPECT_EQ allows no tolerance: 0.1f widened to double is not
// 0.1. Sections are listed in slot order and compared as a whole, so a missing, extra or moved one
// fails.
struct Expected {
  const char* name;
  int size;
  int note;
  float held;
  float release;
  std::vector<std::string> sections;
};

// Must stay above the table below: objects in one source file are constructed from top to bottom,
// and table rows copy these lists.
const std::vector<std::string> all_sections = {"general", "osc1", "osc2", "osc3", "filter",
                                               "envelope1", "lfo1", "lfo2", "fx1"};
const std::vector<std::string> drum_sections = {"general", "osc1", "osc2", "osc3", "filter",
                                                "envelope1"};

// Indexed by the same row as the builtin_preset arrays, so the order matters; tests below also use
// rows 0, 1, 2 and 14 directly. A row too many does not compile, while a missing one would be
// filled with a null name and size 0 and fail the comparisons.
const Expected expected[builtin_preset_count] = {
    {"Dist1c.kef", 1591, 48, 2.0f, 0.5f, all_sections},
    {"Dist1a.kef", 1591, 24, 2.0f, 0.5f, all_sections},
    {"Bassdr1c.kef", 889, 48, 2.0f, 0.5f, drum_sections},
    {"Chihat1h.kef", 1577, 60, 0.5f, 0.1f, all_sections},
    {"Jsnare1g.kef", 1665, 48, 0.5f, 0.1f, all_sections},
    {"Snare1h.kef", 1475, 60, 0.5f, 0.1f,
     {"general", "osc1", "osc2", "osc3", "filter", "envelope1", "lfo1", "lfo2"}},
    {"Guit1c.kef", 1549, 48, 2.0f, 0.5f, all_sections},
    {"Synbasc.kef", 1577, 48, 2.0f, 0.5f, all_sections},
    {"Synsnd2c.kef", 1647, 48, 2.0f, 0.5f, all_sections},
    {"Wrdsnd2c.kef", 1665, 48, 2.0f, 0.5f, all_sections},
    {"Organ1c.kef", 1591, 48, 2.0f, 0.5f, all_sections},
    {"Ohihat1b.kef", 1577, 36, 2.0f, 0.5f, all_sections},
    {"String2a.kef", 1186, 24, 2.0f, 0.5f,
     {"general", "osc1", "osc2", "osc3", "filter", "envelope1", "lfo1"}},
    {"Jdsw1c.kef", 1665, 48, 2.0f, 0.5f, all_sections},
    {"Bassdr1g.kef", 889, 48, 0.5f, 0.1f, drum_sections},
};

// Fills the caller's document and returns the header separately, which is why entries(), working
// from the document alone, shows neither note nor durations.
PresetHeader read(int row, PresetDocument& document) {
  return parse_preset(document, builtin_preset_data[row],
                      static_cast<size_t>(builtin_preset_size[row]));
}

TEST(BuiltinPresets, NamesSizesHeadersAndSections) {
  for (int row = 0; row < builtin_preset_count; ++row) {
    const Expected& e = expected[row];
    SCOPED_TRACE(e.name);
    ASSERT_NE(builtin_preset_names[row], nullptr);
    EXPECT_STREQ(builtin_preset_names[row], e.name);
    EXPECT_EQ(builtin_preset_size[row], e.size);
    EXPECT_EQ(std::memcmp(builtin_preset_data[row], "CSYN", 4), 0);
    // The size counts the closing 0xFF: the 889-byte bass drum has it at index 888.
    EXPECT_EQ(builtin_preset_data[row][builtin_preset_size[row] - 1], 0xFF);
    PresetDocument document;
    PresetHeader header = read(row, document);
    EXPECT_EQ(header.note, e.note);
    EXPECT_EQ(header.note_on_seconds, e.held);
    EXPECT_EQ(header.note_off_seconds, e.release);
    std::vector<std::string> names;
    for (int s = 0; s < max_sections; ++s) {
      if (document.section(s)) names.push_back(document.section(s)->name());
    }
    EXPECT_EQ(names, e.sections);
  }
}

// Every key of every section, as (section, key, value), in file order.
struct Entry {
  // Strings rather than pointers, since entries() returns these after its document is gone.
  std::string section, key;
  double value;
  // Compares the doubles with ==, without tolerance, and takes -0.0 and 0.0 as equal. The sign of
  // a zero sustain therefore needs the signbit check further down.
  bool operator==(const Entry&) const = default;
};

std::vector<Entry> entries(int row) {
  PresetDocument document;
  read(row, document);
  std::vector<Entry> out;
  for (int s = 0; s < max_sections; ++s) {
    const PresetSection* section = document.section(s);
    if (!section) continue;
    // last_used() is taken as an index, hence <=. Slots up to it can have a null key, which must
    // be skipped before a std::string is built from it.
    for (int k = 0; k <= section->last_used(); ++k) {
      if (section->key_at(k)) out.push_back({section->name(), section->key_at(k), section->value_at(k)});
    }
  }
  return out;
}

TEST(BuiltinPresets, LongBassDrumHoldsTheWorkedValues) {
  // These 52 entries account for all 889 bytes of the preset: 17 of header, 46 for the six section
  // records, 825 for the values (type byte, key with its zero, eight bytes of double) and the
  // closing 0xFF.
  const std::vector<Entry> worked = {
      {"general", "oscillators", 3}, {"general", "lfos", 1}, {"general", "envelopes", 1},
      {"osc1", "wave", 4}, {"osc1", "tune", 0}, {"osc1", "fine", 0}, {"osc1", "pwidth", 0.296875},
      {"osc1", "phase", 0}, {"osc1", "attack", 0.010069}, {"osc1", "decay", 0.133698},
      {"osc1", "sustain", -0.0}, {"osc1", "release", 0.147288}, {"osc1", "gain", 1},
      {"osc2", "wave", 0}, {"osc2", "tune", 0}, {"osc2", "fine", 0}, {"osc2", "pwidth", 0.5},
      {"osc2", "phase", 0}, {"osc2", "attack", 0.010069}, {"osc2", "decay", 0.010069},
      {"osc2", "sustain", 1}, {"osc2", "release", 0.010069}, {"osc2", "gain", 0},
      {"osc3", "wave", 0}, {"osc3", "tune", 0}, {"osc3", "fine", 0}, {"osc3", "pwidth", 0.5},
      {"osc3", "phase", 0}, {"osc3", "attack", 0.010069}, {"osc3", "decay", 0.010069},
      {"osc3", "sustain", 1}, {"osc3", "release", 0.010069}, {"osc3", "gain", 0},
      {"filter", "cutoff", 131.358}, {"filter", "resonance", 11.2917}, {"filter", "sync", 1},
      {"filter", "attack", 0.010069}, {"filter", "decay", 0.068365}, {"filter", "sustain", -0.0},
      {"filter", "release", 0.010069}, {"filter", "gain", 0.389},
      {"envelope1", "t_freq1", 1}, {"envelope1", "t_freq2", 0}, {"envelope1", "t_freq3", 0},
      {"envelope1", "t_pwidth1", 0}, {"envelope1", "t_pwidth2", 0}, {"envelope1", "t_pwidth3", 0},
      {"envelope1", "attack", 0.010069}, {"envelope1", "decay", 0.038511},
      {"envelope1", "sustain", -0.0}, {"envelope1", "release", 0.010069},
      {"envelope1", "gain", 0.486},
  };
  EXPECT_EQ(entries(2), worked);
  // The short one differs only in its durations.
  EXPECT_EQ(entries(14), worked);
}

TEST(BuiltinPresets, LowPowerChordIsTheHighOneWithAnotherNote) {
  EXPECT_EQ(entries(1), entries(0));
  // The memcmp takes its length from row 0 alone, so equal sizes make it reach the end of both
  // presets. It covers 1591 - 9 = 1582 bytes, including the two durations that entries() leaves
  // out.
  EXPECT_EQ(builtin_preset_size[0], builtin_preset_size[1]);
  // Bytes 5..8 are the note; everything else is the same.
  EXPECT_EQ(std::memcmp(builtin_preset_data[0] + 9, builtin_preset_data[1] + 9,
                        static_cast<size_t>(builtin_preset_size[0] - 9)), 0);
}

TEST(BuiltinPresets, ValuesStayInsideTheEngineRanges) {
  const std::set<std::string> envelope_sections = {"osc1", "osc2", "osc3", "filter", "envelope1"};
  for (int row = 0; row < builtin_preset_count; ++row) {
    SCOPED_TRACE(expected[row].name);
    for (const Entry& e : entries(row)) {
      SCOPED_TRACE(e.section + "." + e.key);
      if (envelope_sections.count(e.section)) {
        if (e.key == "attack" || e.key == "decay" || e.key == "release") {
          EXPECT_GE(e.value, 0.01);
        }
        if (e.key == "sustain") {
          // -0.0 passes both bounds and also equals 0.0, so it reaches the inner check, where
          // signbit tells the two zeros apart.
          EXPECT_GE(e.value, 0.0);
          EXPECT_LE(e.value, 1.0);
          if (e.value == 0.0) {
            EXPECT_TRUE(std::signbit(e.value)) << "zero sustain is stored as -0.0";
          }
        }
        if (e.key == "gain") {
          EXPECT_GE(e.value, 0.0);
          // The bass drum's gains of 0.389 (filter) and 0.486 (envelope1) lie under 0.877 and
          // 0.833; oscillators may use full gain.
          double limit = e.section == "envelope1" ? 0.833 : e.section == "filter" ? 0.877 : 1.0;
          EXPECT_LE(e.value, limit);
        }
      }
      if (e.section == "filter" && e.key == "cutoff") {
        EXPECT_GE(e.value, 130.0);
      }
      if (e.section == "filter" && e.key == "resonance") {
        EXPECT_GE(e.value, 1.0);
      }
      if ((e.section == "lfo1" || e.section == "lfo2") && e.key == "volume") {
        EXPECT_GE(e.value, 0.0);
        EXPECT_LE(e.value, 0.5);
      }
      // rfind from position 0 can match only at the start, so this is a prefix test for osc1, osc2
      // and osc3.
      if (e.key == "wave" && e.section.rfind("osc", 0) == 0) {
        EXPECT_TRUE(e.value >= 0 && e.value <= 5);
      }
      // Wave 0, which the bass drum's second and third oscillators use, is out of range for an
      // LFO.
      if (e.key == "wave" && e.section.rfind("lfo", 0) == 0) {
        EXPECT_TRUE(e.value >= 1 && e.value <= 3);
      }
    }
  }
}

}  // namespace
