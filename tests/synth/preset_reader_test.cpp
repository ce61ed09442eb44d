/*
 * Builds preset byte streams in memory, runs them through parse_preset and checks the returned
 * header and the sections left in the document. The document also remembers a current section,
 * which its get and set calls work on. Value conversion and the limit on keys are tested on a
 * PresetSection alone, without a stream. The last two tests pin the byte layout, one by cutting a
 * stream at every length and one by comparing bytes with literals.
 */
#include "synth/preset_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "csyn_fixture.h"

namespace {

PresetHeader parse(PresetDocument& document, const std::vector<uint8_t>& bytes) {
  return parse_preset(document, bytes.data(), bytes.size());
}

TEST(PresetReader, HeaderOnlyGivesHeaderAndNoSections) {
  PresetDocument document;
  PresetHeader header = parse(document, CsynBytes(36, 0.5f, 0.1f).end().bytes());
  EXPECT_EQ(header.note, 36);
  EXPECT_EQ(header.note_on_seconds, 0.5f);
  EXPECT_EQ(header.note_off_seconds, 0.1f);
  EXPECT_EQ(document.section_count(), 0);
  EXPECT_EQ(document.current(), nullptr);
  // With no current section the getters fall back to zero or false.
  EXPECT_EQ(document.get_double("wave"), 0.0);
  EXPECT_EQ(document.get_int("wave"), 0);
  EXPECT_FALSE(document.get_bool("wave"));
  document.set_double("wave", 3.0);  // no current section: nothing happens
  EXPECT_EQ(document.section_count(), 0);
}

TEST(PresetReader, RepeatsMergeAndCaseSeparates) {
  PresetDocument document;
  parse(document, CsynBytes()
                      .section("osc1").value("wave", 1).value("gain", 0.5)
                      .section("Osc1").value("wave", 2)
                      .section("filter").value("cutoff", 1000)
                      .section("osc1").value("wave", 3)  // same section again, same key again
                      .end().bytes());
  // Four section records give three sections: osc1 takes slot 0, Osc1 slot 1, filter the next, and
  // the second osc1 record selects slot 0 again, where wave goes from 1 to 3 and gain stays 0.5.
  EXPECT_EQ(document.section_count(), 3);
  PresetSection* osc1 = document.section(0);
  ASSERT_NE(osc1, nullptr);
  EXPECT_EQ(osc1->name(), "osc1");
  EXPECT_EQ(osc1->find_key("wave"), 0);  // the second value stays in the first slot
  EXPECT_EQ(osc1->get_double("wave"), 3.0);
  EXPECT_EQ(osc1->get_double("gain"), 0.5);
  EXPECT_EQ(osc1->last_used(), 1);
  EXPECT_EQ(document.section(1)->name(), "Osc1");
  EXPECT_EQ(document.section(1)->get_double("wave"), 2.0);
  EXPECT_EQ(osc1->find_key("Wave"), -1);
}

TEST(PresetReader, StrayBytesAreSkippedAndEarlyValuesDropped) {
  PresetDocument document;
  // The bytes 0x00, 0x07 and 0x7F start no record, and the record after each of them must still be
  // read. The section behind the end tag must not appear, so the count below is 1.
  parse(document, CsynBytes()
                      .value("lost", 9)  // before any section
                      .raw(0x00).raw(0x07)
                      .section("osc1").raw(0x00).value("wave", 4).raw(0x7F)
                      .end()
                      .section("after_end").bytes());
  ASSERT_EQ(document.section_count(), 1);
  EXPECT_EQ(document.section(0)->get_double("wave"), 4.0);
  EXPECT_EQ(document.section(0)->find_key("lost"), -1);
}

TEST(PresetReader, MissingSectionReadsAsZero) {
  PresetDocument document;
  parse(document, CsynBytes().section("osc1").value("wave", 4).end().bytes());
  // Parsing leaves osc1 current with wave 4, so the 0 read next shows that the selection moved to
  // the new section.
  document.select_section("lfo1");
  EXPECT_EQ(document.get_int("wave"), 0);
  EXPECT_EQ(document.get_double("frequency"), 0.0);
  EXPECT_EQ(document.section_count(), 2);  // created empty
  document.select_section(nullptr);        // changes nothing
  EXPECT_EQ(document.current()->name(), "lfo1");
}

TEST(PresetReader, TruncationOfValues) {
  // get_bool follows the truncated integer, not the stored double: 0.5 is not zero, but it
  // truncates to 0 and reads as false, while -1.0 gives -1 and true. Truncation goes toward zero,
  // so -0.5 becomes 0 and not -1.
  struct Case {
    double value;
    int as_int;
    bool as_bool;
  } cases[] = {{17.25, 17, true}, {-0.5, 0, false}, {0.5, 0, false},
               {-1.0, -1, true},  {-0.0, 0, false}, {4.9, 4, true}};
  for (const Case& c : cases) {
    PresetSection section("s");
    section.set_double("k", c.value);
    EXPECT_EQ(section.get_int("k"), c.as_int) << c.value;
    EXPECT_EQ(section.get_bool("k"), c.as_bool) << c.value;
  }
  PresetSection section("s");
  section.set_bool("on", true);
  section.set_int("n", 7);
  EXPECT_EQ(section.get_double("on"), 1.0);
  EXPECT_EQ(section.get_double("n"), 7.0);
}

TEST(PresetReader, LimitsDropWhatDoesNotFit) {
  PresetDocument document;
  CsynBytes bytes;
  for (int i = 0; i < max_sections; ++i) bytes.section("s" + std::to_string(i)).value("k", i);
  bytes.section("seventeenth").value("extra", 1.0);  // lands in the section current before
  bytes.end();
  parse(document, bytes.bytes());
  EXPECT_EQ(document.section_count(), max_sections);
  EXPECT_EQ(document.section(max_sections - 1)->get_double("extra"), 1.0);

  PresetSection section("full");
  for (int i = 0; i < section_capacity; ++i) section.set_double(("k" + std::to_string(i)).c_str(), i);
  section.set_double("one_too_many", 5.0);
  EXPECT_EQ(section.find_key("one_too_many"), -1);
  section.set_double("k3", 33.0);  // an existing key still takes a new value
  EXPECT_EQ(section.get_double("k3"), 33.0);
}

// The reader is handed a length and must stop at it, whatever the last
// record looks like; each input is copied into a buffer of exactly its size
// so that a read past the end is caught by the address sanitizer.
TEST(PresetReader, StopsAtTheEndOfTheBuffer) {
  std::vector<uint8_t> full = CsynBytes(60).section("osc1").value("wave", 4).value("gain", 0.75).bytes();
  // No end tag: cut at every length from nothing to the whole stream.
  for (size_t length = 0; length <= full.size(); ++length) {
    auto buffer = std::make_unique<uint8_t[]>(length ? length : 1);
    std::copy(full.begin(), full.begin() + static_cast<long>(length), buffer.get());
    PresetDocument document;
    PresetHeader header = parse_preset(document, buffer.get(), length);
    // The note fills bytes 5 to 8, so nine bytes are needed to read it; a shorter input leaves 0.
    EXPECT_EQ(header.note, length >= 9 ? 60 : 0) << length;
    // Creates osc1 when the cut came before its record, so the read below has a section to look in
    // and gives 0.0.
    document.select_section("osc1");
    double gain = document.get_double("gain");
    // A value is either complete or absent, never partly read.
    EXPECT_TRUE(gain == 0.0 || (gain == 0.75 && length == full.size())) << length;
  }
}

TEST(PresetReader, WorkedExampleFirstBytes) {
  // Four signature bytes, one zero byte, the note 48 as 0x30 in four bytes with the low byte
  // first, then 2.0f and 0.5f as little-endian floats: 17 bytes in all.
  const uint8_t expected_start[] = {0x43, 0x53, 0x59, 0x4E, 0x00, 0x30, 0x00, 0x00, 0x00,
                                    0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x3F};
  std::vector<uint8_t> bytes = CsynBytes(48, 2.0f, 0.5f).section("general").value("oscillators", 3).bytes();
  // 17 header bytes, 7 and 11 letters of the two names, an 8-byte double and four further bytes
  // for the two records make 47.
  ASSERT_EQ(bytes.size(), 47u);
  EXPECT_TRUE(std::equal(std::begin(expected_start), std::end(expected_start), bytes.begin()));
  const uint8_t three[] = {0, 0, 0, 0, 0, 0, 0x08, 0x40};
  EXPECT_TRUE(std::equal(std::begin(three), std::end(three), bytes.end() - 8));
  PresetDocument document;
  PresetHeader header = parse(document, bytes);
  EXPECT_EQ(header.note, 48);
  EXPECT_EQ(header.note_on_seconds, 2.0f);
  EXPECT_EQ(header.note_off_seconds, 0.5f);
  document.select_section("general");
  EXPECT_EQ(document.get_int("oscillators"), 3);
}

}  // namespace
