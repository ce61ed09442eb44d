// A score with exactly the shape the show needs and nothing in it but the
// break of pattern 7: the starting point that each test breaks in one place.
#pragma once

#include <string>

#include "data/instrument_presets.h"
#include "song_compiler/score.h"

inline ScoreCell& score_cell(Score& score, int pattern, int row, int channel) {
  return score.patterns[pattern].cells[static_cast<size_t>(row) * score.channels + channel];
}

inline Score valid_score() {
  Score score;
  score.name = "fixture";
  score.channels = 12;
  score.speed = 6;
  score.bpm = 160;
  score.restart = 0;
  score.linear = true;
  score.orders = {3, 2, 8, 4, 5, 1, 6, 7, 0, 0, 10, 0, 9, 9, 11, 12, 7, 13, 13, 14, 15};
  for (int p = 0; p < 16; ++p) {
    ScorePattern pattern;
    pattern.number = p;
    pattern.rows = 64;
    pattern.cells.assign(64 * 12, ScoreCell{});
    score.patterns.push_back(pattern);
  }
  score_cell(score, 7, 15, 0).effect = 0x0D;
  for (int i = 0; i < instrument_preset_count; ++i) {
    ScoreInstrument instrument;
    instrument.number = i + 1;
    const std::string file = instrument_presets[i].file;
    instrument.name = file.substr(0, file.find('.'));
    const bool short_note = i == 3 || i == 4 || i == 5 || i == 14 || i == 15;
    instrument.length = short_note ? 26460 : 110250;
    instrument.relative_note = 29;
    instrument.finetune = -24;
    score.instruments.push_back(instrument);
  }
  return score;
}
