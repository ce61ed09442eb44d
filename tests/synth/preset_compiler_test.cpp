/*
 * Checks the path from preset source text to encoded bytes and back through the reader, and the
 * errors for malformed text. The first test parses a source, encodes it and reads the values back
 * by section; the second stops at the parser and looks at where each message says the fault lies.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "preset_source.h"
#include "synth/preset_reader.h"

namespace {

TEST(PresetCompiler, SourceRoundTripsThroughTheReader) {
  const std::string text =
      "# a comment line\n"
      "note = 36\nheld = 0.5\nrelease = 0.1   # trailing comment\n\n"
      "[osc1]\nwave = 4\nsustain = -0\npwidth = 0.296875\n"
      "[filter]\ncutoff = 131.358\n";
  PresetSource source;
  std::string error;
  ASSERT_TRUE(parse_preset_source(text, "x.txt", source, error)) << error;
  // Each section or value costs a tag byte and its name plus one byte, and a value adds 8 more:
  // wave takes 1 + 5 + 8 = 14.
  std::vector<uint8_t> bytes = encode_csyn(source);
  // 17 header + (1+5) + (1+5+8)+(1+8+8)+(1+7+8) + (1+7) + (1+7+8) + end tag
  EXPECT_EQ(bytes.size(), 17u + 6 + 14 + 17 + 16 + 8 + 16 + 1);
  PresetDocument document;
  PresetHeader header = parse_preset(document, bytes.data(), bytes.size());
  EXPECT_EQ(header.note, 36);
  EXPECT_EQ(header.note_on_seconds, 0.5f);
  EXPECT_EQ(header.note_off_seconds, 0.1f);  // the nearest float to 0.1
  document.select_section("osc1");
  EXPECT_EQ(document.get_int("wave"), 4);
  // Negative zero equals zero in a comparison, so only the sign bit shows that -0 kept its sign.
  EXPECT_TRUE(std::signbit(document.get_double("sustain")));
  EXPECT_EQ(document.get_double("pwidth"), 0.296875);
  document.select_section("filter");
  EXPECT_EQ(document.get_double("cutoff"), 131.358);
}

TEST(PresetCompiler, RejectsMalformedSourcesNamingFileAndLine) {
  const std::string header = "note = 48\nheld = 2\nrelease = 0.5\n";
  struct Case {
    std::string text;
    std::string where;  // expected start of the message
  } cases[] = {
      {"[osc1]\nwave = 1\n", "p.txt:1:"},                      // section before the header
      {header + "[osc1\n", "p.txt:4:"},                        // unclosed section
      {header + "[]\n", "p.txt:4:"},                           // empty name
      {header + "[osc1]\nwave 4\n", "p.txt:5:"},               // no '='
      {header + "[osc1]\nwave = four\n", "p.txt:5:"},          // not a number
      {header + "[osc1]\nwave = 4x\n", "p.txt:5:"},            // trailing junk
      {header + "[osc1]\nwave = \n", "p.txt:5:"},              // no value
      {header + "[osc1]\nwave = 1\nwave = 2\n", "p.txt:6:"},   // repeated key
      {header + "[osc1]\n[osc1]\n", "p.txt:5:"},               // repeated section
      {header + "note = 50\n", "p.txt:4:"},                    // header key twice
      {"note = 48.5\n", "p.txt:1:"},                           // fractional note
      {"note = 48\nheld = -1\n", "p.txt:2:"},                  // negative duration
      {"note = 48\ntempo = 3\n", "p.txt:2:"},                  // unknown header key
      {"note = 48\nheld = 2\n", "p.txt:3:"},                   // header incomplete at the end
      {header + "[osc 1]\n", "p.txt:4:"},                      // blank inside a name
      {header + "[osc1]\nwave = nan\n", "p.txt:5:"},           // not finite
  };
  for (const Case& c : cases) {
    PresetSource source;
    std::string error;
    EXPECT_FALSE(parse_preset_source(c.text, "p.txt", source, error)) << c.text;
    EXPECT_EQ(error.rfind(c.where, 0), 0u) << c.text << " -> " << error;
  }
}

}  // namespace
