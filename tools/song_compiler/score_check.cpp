// What the show relies on in its song, and what the player plays. The show's
// timeline picks its sections by order and row and ends at order 20 row 51,
// so the order list, the tempo and the one pattern break are fixed; the
// sample lengths are those of the notes the synthesiser renders at load time.
#include <cstdlib>

#include "data/instrument_presets.h"
#include "player/xm_format.h"
#include "song_compiler/score.h"

namespace {

constexpr int required_channels = 12;
constexpr int required_patterns = 16;
constexpr int required_rows = 64;
constexpr int required_speed = 6;
constexpr int required_bpm = 160;
const std::vector<int> required_orders = {3, 2, 8, 4, 5, 1, 6, 7, 0, 0, 10,
                                          0, 9, 9, 11, 12, 7, 13, 13, 14, 15};
// The pattern played at orders 7 and 16 breaks to the next order after this
// row; no other pattern breaks.
constexpr int break_pattern = 7;
constexpr int break_row = 15;

constexpr int long_note_points = 110250;   // 2.0 s held + 0.5 s release at 44100 Hz
constexpr int short_note_points = 26460;   // 0.5 s + 0.1 s
// The samples are 44100 Hz renderings; relative note 29 and finetune -24 make
// the cell note C-4 play them at 44172 Hz, their own pitch 3 cents sharp. The
// finetune is a multiple of 8, a whole step of the trackers that keep
// finetune in 1/16 semitones, so every XM player tunes the song alike (they
// would round -28, the closest value, down to -32).
constexpr int required_relative_note = 29;
constexpr int required_finetune = -24;

// The drums' presets render a short note; every other preset a long one.
bool plays_short_note(const std::string& preset) {
  return preset == "Chihat1h" || preset == "Jsnare1g" || preset == "Snare1h" || preset == "Bassdr1g";
}

// The preset instrument `index` plays, without the ".kef" of its file name.
std::string required_preset(size_t index) {
  std::string name = instrument_presets[index].file;
  return name.substr(0, name.find('.'));
}

std::string text_of(int value) { return std::to_string(value); }

bool in_range(uint8_t v, uint8_t command) { return v >= command && v <= command + 15; }

// The song keeps to these volume-column values: set volume, slide down, set
// panning.
bool volume_is_played(uint8_t v) {
  return v == 0 || (v >= xm::volume_set_first && v <= xm::volume_set_last) || in_range(v, xm::volume_slide_down) ||
         in_range(v, xm::volume_set_panning);
}

std::string hex_of(int value) {
  const char digits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), digits[value % 16]);
    value /= 16;
  } while (value > 0);
  return text;
}

void check_header(const Score& score, std::vector<std::string>& faults) {
  auto need = [&](const char* what, int have, int want) {
    if (have != want) {
      faults.push_back(std::string("song.txt: ") + what + " is " + text_of(have) + ", the show needs " +
                       text_of(want));
    }
  };
  need("channels", score.channels, required_channels);
  need("speed", score.speed, required_speed);
  need("bpm", score.bpm, required_bpm);
  need("restart", score.restart, 0);
  if (!score.linear) faults.push_back("song.txt: the frequency table must be linear");
  if (score.orders != required_orders) {
    std::string want;
    for (int order : required_orders) want += " " + text_of(order);
    faults.push_back("song.txt: the order list must be" + want);
  }
}

void check_instrument(const ScoreInstrument& instrument, int index, std::vector<std::string>& faults) {
  const std::string at = "song.txt: instrument " + text_of(index + 1) + ": ";
  if (instrument.number == 0) {
    faults.push_back(at + "missing");
    return;
  }
  const std::string preset = required_preset(static_cast<size_t>(index));
  if (instrument.name != preset) faults.push_back(at + "plays the preset " + preset + ", not " + instrument.name);
  const int length = plays_short_note(preset) ? short_note_points : long_note_points;
  if (instrument.length != length) {
    faults.push_back(at + "the rendered note is " + text_of(length) + " points long, not " +
                     text_of(instrument.length));
  }
  if (instrument.relative_note != required_relative_note || instrument.finetune != required_finetune) {
    faults.push_back(at + "relative note 29 and finetune -24 make C-4 play the rendered pitch");
  }
  if (instrument.volume < 0 || instrument.volume > 64) faults.push_back(at + "volume is 0..64");
  if (instrument.panning < 0 || instrument.panning > 255) faults.push_back(at + "panning is 0..255");
  if (instrument.fadeout < 0 || instrument.fadeout > 4095) faults.push_back(at + "fadeout is 0..4095");
  if (instrument.loop_kind != 0) {
    if (instrument.loop_start < 0 || instrument.loop_length < 1 ||
        instrument.loop_start + instrument.loop_length > instrument.length) {
      faults.push_back(at + "the loop must lie inside the sample");
    }
  }
  const auto& envelope = instrument.envelope;
  const int points = static_cast<int>(envelope.size());
  if (points > 12) faults.push_back(at + "an envelope has at most 12 points");
  if (points == 1) faults.push_back(at + "an envelope of one point is switched off by the player");
  for (int i = 0; i < points; ++i) {
    if (envelope[i].level < 0 || envelope[i].level > 64) {
      faults.push_back(at + "envelope levels are 0..64");
    }
    if ((i == 0 && envelope[i].tick != 0) || (i > 0 && envelope[i].tick <= envelope[i - 1].tick) ||
        envelope[i].tick > 65535) {
      faults.push_back(at + "envelope ticks start at 0 and rise");
    }
  }
  if (instrument.sustain >= points || instrument.sustain < -1) {
    faults.push_back(at + "the sustain point is not a point of the envelope");
  }
  const bool has_loop = instrument.envelope_loop_start >= 0 || instrument.envelope_loop_end >= 0;
  if (has_loop && (instrument.envelope_loop_start < 0 ||
                   instrument.envelope_loop_start > instrument.envelope_loop_end ||
                   instrument.envelope_loop_end >= points)) {
    faults.push_back(at + "the envelope loop must run between points of the envelope");
  }
}

void check_cell(const Score& score, const ScorePattern& pattern, int row, int channel,
                std::vector<std::string>& faults) {
  const ScoreCell& cell = pattern.cells[static_cast<size_t>(row) * score.channels + channel];
  const std::string at = "pattern " + text_of(pattern.number) + " row " + text_of(row) + " channel " +
                         text_of(channel + 1) + " (" + cell_text(cell) + "): ";
  if (cell.note > 96 && cell.note != score_key_off) faults.push_back(at + "no such note");
  if (cell.instrument > score.instruments.size()) {
    faults.push_back(at + "instrument " + text_of(cell.instrument) + " does not exist");
  }
  if (!volume_is_played(cell.volume)) {
    faults.push_back(at + "the song uses only set volume, slide down and set panning in the "
                          "volume column");
  }
  if (!xm::effect_is_played(cell.effect)) {
    faults.push_back(at + "the player does not play effect " + hex_of(cell.effect));
    return;
  }
  switch (cell.effect) {
    case xm::effect_arpeggio:
      if (cell.parameter != 0) faults.push_back(at + "arpeggio is not used in this song");
      break;
    case xm::effect_tone_portamento:
      break;
    case xm::effect_sample_offset:
      if (cell.instrument >= 1 && cell.instrument <= score.instruments.size() && cell.parameter != 0 &&
          256 * cell.parameter >= score.instruments[cell.instrument - 1].length) {
        faults.push_back(at + "the sample offset lies past the end of the sample");
      }
      break;
    case xm::effect_pattern_break: {
      const bool the_break = pattern.number == break_pattern && row == break_row;
      if (!the_break) {
        faults.push_back(at + "only pattern 7 breaks, after its row 15");
      } else if (cell.parameter != 0) {
        faults.push_back(at + "the break goes to row 0 of the next order (D00)");
      }
      break;
    }
    default:
      faults.push_back(at + "the song uses only the effects 3, 9 and D of those the player plays");
  }
}

}  // namespace

std::vector<std::string> check_score(const Score& score) {
  std::vector<std::string> faults;
  check_header(score, faults);
  if (score.instruments.size() != instrument_preset_count) {
    faults.push_back("song.txt: the song has " + text_of(instrument_preset_count) + " instruments, not " +
                     text_of(int(score.instruments.size())));
  }
  for (size_t i = 0; i < score.instruments.size() && i < instrument_preset_count; ++i) {
    check_instrument(score.instruments[i], static_cast<int>(i), faults);
  }
  if (score.patterns.size() != required_patterns) {
    faults.push_back("the song has 16 patterns (0..15), not " + text_of(int(score.patterns.size())));
  }
  if (score.channels != required_channels) return faults;  // cells cannot be told apart
  for (size_t p = 0; p < score.patterns.size(); ++p) {
    const ScorePattern& pattern = score.patterns[p];
    if (pattern.number < 0) {
      faults.push_back("pattern " + text_of(static_cast<int>(p)) + " is missing");
      continue;
    }
    if (pattern.rows != required_rows) {
      faults.push_back("pattern " + text_of(pattern.number) + " has " + text_of(pattern.rows) +
                       " rows, the show needs 64");
    }
    bool breaks = false;
    for (int row = 0; row < pattern.rows; ++row) {
      for (int channel = 0; channel < score.channels; ++channel) {
        check_cell(score, pattern, row, channel, faults);
        const ScoreCell& cell = pattern.cells[static_cast<size_t>(row) * score.channels + channel];
        if (row == break_row && cell.effect == xm::effect_pattern_break) breaks = true;
      }
    }
    if (pattern.number == break_pattern && !breaks) {
      faults.push_back("pattern 7 row 15: needs the break D00 to the next order");
    }
  }
  return faults;
}
