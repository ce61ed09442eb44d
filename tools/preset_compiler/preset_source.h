// A synthesiser preset's readable source and its CSYN encoding.
//
// Source form, one item per line ('#' starts a comment, blank lines are
// ignored):
//   note = 48            header: the rendered note, then the held and
//   held = 2.0           release seconds, each exactly once, before the
//   release = 0.5        first section
//   [osc1]               a section
//   wave = 4             a value of the current section (a decimal number)
// Sections and keys are written in the order given; a section or a key of
// a section may appear only once.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct PresetSourceSection {
  std::string name;
  std::vector<std::pair<std::string, double>> values;
};

struct PresetSource {
  int32_t note = 0;
  float held = 0.0f;
  float release = 0.0f;
  std::vector<PresetSourceSection> sections;
};

// Parses `text`; on failure returns false and sets `error` to
// "<file>:<line>: <reason>".
bool parse_preset_source(const std::string& text, const std::string& file, PresetSource& out,
                         std::string& error);
std::vector<uint8_t> encode_csyn(const PresetSource& source);
