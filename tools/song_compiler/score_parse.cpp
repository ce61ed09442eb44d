// Reading the score's text. The notation, per cell (channels separated by
// '|', a row number first):
//
//   C#4 01 40 3FF
//   |   |  |  '-- effect and hex parameter, "..." for none
//   |   |  '----- volume column: ".." none, hex 00..40 set volume, -x slide
//   |   |         down, +x up, Px panning (x a hex digit); other XM forms are
//   |   |         read so that the checker can name them
//   |   '-------- instrument, decimal 01.., ".." none
//   '------------ note C-0..B-7, "---" none, "===" or "^^^" key-off
#include "song_compiler/score.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Blanks, tabs and carriage returns all separate words, so a file with Windows line ends reads the
// same as one without. A blank line gives an empty vector, which the callers test before they
// touch words[0].
std::vector<std::string> split_words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// A comment runs from a '#' at the start of a line or after a blank; the
// '#' of a sharp note ("F#4") follows a letter.
std::string strip_comment(const std::string& line) {
  // The text before the comment is returned as it stands, leading blanks included, because
  // parse_score_header looks at the first character to tell a property line from a header line.
  for (size_t i = 0; i < line.size(); ++i) {
    // std::isspace is undefined for negative values, so the cast keeps bytes above 127, such as
    // accented letters in a song name, in range.
    if (line[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1])))) {
      return line.substr(0, i);
    }
  }
  return line;
}

// Reads a whole decimal number and leaves `value` alone on failure. Base 10 is fixed, so a row
// written 08 is eight and not a bad octal number.
bool parse_int(const std::string& text, int& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  // Trailing characters fail the first test. A number too long for strtol comes back as the
  // largest or smallest long, which the limits also refuse. With both at most 1000000000, the sum
  // of loop start and length that check_instrument forms still fits an int.
  if (*end != '\0' || v < -1000000000L || v > 1000000000L) return false;
  value = static_cast<int>(v);
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads two hex digits from position `at`, in either case, so "3F" at 0 gives 63. Characters after
// the pair are not looked at; the callers check the total length themselves.
bool parse_hex2(const std::string& text, size_t at, int& value) {
  if (text.size() < at + 2) return false;
  int hi = hex_digit(text[at]);
  int lo = hex_digit(text[at + 1]);
  if (hi < 0 || lo < 0) return false;
  value = hi * 16 + lo;
  return true;
}

// Turns note text into the XM note number, where 0 means no note and C-0 is 1. cell_text does the
// reverse, so the two name tables must stay alike.
bool parse_note(const std::string& text, uint8_t& note) {
  if (text == "---" || text == "...") {
    note = 0;
    return true;
  }
  if (text == "===" || text == "^^^") {
    note = score_key_off;
    return true;
  }
  if (text.size() != 3) return false;
  static const char names[] = "C-C#D-D#E-F-F#G-G#A-A#B-";
  int semitone = -1;
  // The table holds two characters per semitone, so entry i starts at 2 * i. Only these spellings
  // match: sharps with '#', naturals with '-', and no flats.
  for (int i = 0; i < 12; ++i) {
    if (text[0] == names[2 * i] && text[1] == names[2 * i + 1]) semitone = i;
  }
  if (semitone < 0 || text[2] < '0' || text[2] > '7') return false;
  // C#4 is 4 * 12 + 1 + 1 = 50, and the highest note, B-7, is 7 * 12 + 11 + 1 = 96. The added 1
  // keeps 0 free for the empty cell.
  note = static_cast<uint8_t>((text[2] - '0') * 12 + semitone + 1);
  return true;
}

// Two decimal digits are required, so 1 must be written 01 and the highest number is 99. "00"
// gives 0, the same as "..". Whether the instrument exists is left to check_cell.
bool parse_instrument(const std::string& text, uint8_t& instrument) {
  if (text == "..") {
    instrument = 0;
    return true;
  }
  if (text.size() != 2 || !std::isdigit(static_cast<unsigned char>(text[0])) ||
      !std::isdigit(static_cast<unsigned char>(text[1]))) {
    return false;
  }
  instrument = static_cast<uint8_t>((text[0] - '0') * 10 + (text[1] - '0'));
  return true;
}

// The result is the XM volume-column byte, with 0 for an empty column. The form with two hex
// digits is tried before the commands made of a letter and a digit.
bool parse_volume(const std::string& text, uint8_t& volume) {
  if (text == "..") {
    volume = 0;
    return true;
  }
  if (text.size() != 2) return false;
  int value = 0;
  if (parse_hex2(text, 0, value)) {
    if (value > 0x40) return false;
    // Set volume starts at 0x10, so volume 00 is stored as 0x10 and differs from an empty column,
    // while 40 is stored as 0x50.
    volume = static_cast<uint8_t>(0x10 + value);
    return true;
  }
  int x = hex_digit(text[1]);
  if (x < 0) return false;
  // The volume-column commands by their usual one-letter names.
  static const struct {
    char letter;
    uint8_t high;
  } commands[] = {{'-', 0x60}, {'+', 0x70}, {'D', 0x80}, {'U', 0x90}, {'S', 0xA0},
                  {'V', 0xB0}, {'P', 0xC0}, {'L', 0xD0}, {'R', 0xE0}, {'M', 0xF0}};
  // The command is the high half of the byte and the hex digit the low half: "-3" becomes 0x60 | 3
  // = 0x63 and "P8" becomes 0xC8.
  for (const auto& command : commands) {
    if (text[0] == command.letter) {
      volume = static_cast<uint8_t>(command.high | x);
      return true;
    }
  }
  return false;
}

// The type is one digit or capital letter counted on from 9, so "D00" is effect 13 with parameter
// 0. Letters up to Z (35) are accepted here; check_cell reports those the player does not play.
// "000" and "..." give the same empty effect.
bool parse_effect(const std::string& text, uint8_t& effect, uint8_t& parameter) {
  if (text == "...") {
    effect = parameter = 0;
    return true;
  }
  if (text.size() != 3) return false;
  char c = text[0];
  int type = -1;
  if (c >= '0' && c <= '9') type = c - '0';
  if (c >= 'A' && c <= 'Z') type = c - 'A' + 10;
  int value = 0;
  if (type < 0 || !parse_hex2(text, 1, value)) return false;
  effect = static_cast<uint8_t>(type);
  parameter = static_cast<uint8_t>(value);
  return true;
}

std::string where(const std::string& file, int line) {
  return file + " line " + std::to_string(line) + ": ";
}

// Clearing first makes a second envelope line replace the earlier one. The loop starts at 1
// because words[0] is the key. A point such as 12:64 is split at its colon into tick 12 and level
// 64; order and ranges are checked later by check_instrument.
bool parse_envelope(const std::vector<std::string>& words, ScoreInstrument& instrument) {
  instrument.envelope.clear();
  for (size_t i = 1; i < words.size(); ++i) {
    size_t colon = words[i].find(':');
    if (colon == std::string::npos) return false;
    ScoreEnvelopePoint point;
    if (!parse_int(words[i].substr(0, colon), point.tick) ||
        !parse_int(words[i].substr(colon + 1), point.level)) {
      return false;
    }
    instrument.envelope.push_back(point);
  }
  return true;
}

// One indented property line of an instrument: "key value...".
bool parse_instrument_property(const std::vector<std::string>& words, ScoreInstrument& instrument,
                               std::string& fault) {
  const std::string& key = words[0];
  // On failure this sets only the reason; parse_score_header puts the file and line in front of
  // it.
  auto one_int = [&](int& field) {
    if (words.size() != 2 || !parse_int(words[1], field)) {
      fault = "'" + key + "' takes one whole number";
      return false;
    }
    return true;
  };
  if (key == "length") return one_int(instrument.length);
  if (key == "volume") return one_int(instrument.volume);
  if (key == "panning") return one_int(instrument.panning);
  if (key == "relative") return one_int(instrument.relative_note);
  if (key == "finetune") return one_int(instrument.finetune);
  if (key == "fadeout") return one_int(instrument.fadeout);
  if (key == "sustain") return one_int(instrument.sustain);
  if (key == "envloop") {
    if (words.size() != 3 || !parse_int(words[1], instrument.envelope_loop_start) ||
        !parse_int(words[2], instrument.envelope_loop_end)) {
      fault = "'envloop' takes the first and the last point of the loop";
      return false;
    }
    return true;
  }
  if (key == "envelope") {
    if (!parse_envelope(words, instrument)) {
      fault = "'envelope' takes points written tick:level";
      return false;
    }
    return true;
  }
  if (key == "loop") {
    if (words.size() == 2 && words[1] == "none") {
      // Start and length keep their values here, which does no harm because the checker and
      // write_instrument read them only when loop_kind is not 0.
      instrument.loop_kind = 0;
      return true;
    }
    if (words.size() == 4 && (words[1] == "forward" || words[1] == "pingpong") &&
        parse_int(words[2], instrument.loop_start) && parse_int(words[3], instrument.loop_length)) {
      // The kinds 1 and 2 go straight into the loop bits of the sample's type byte in
      // write_instrument. Start and length stay in sample points, and the writer doubles them to
      // bytes.
      instrument.loop_kind = words[1] == "forward" ? 1 : 2;
      return true;
    }
    fault = "'loop' takes none, or forward or pingpong with start and length in points";
    return false;
  }
  fault = "unknown instrument property '" + key + "'";
  return false;
}

}  // namespace

// Fills `score` line by line, so after a failure it may be partly filled and `error` says why.
// Values are checked for form here and against the show's needs in check_score. It has to run
// before parse_score_patterns, which sizes its cells by score.channels.
bool parse_score_header(const std::string& text, const std::string& file, Score& score,
                        std::string& error) {
  std::istringstream in(text);
  std::string raw;
  int line_number = 0;
  ScoreInstrument* current = nullptr;
  while (std::getline(in, raw)) {
    ++line_number;
    std::string line = strip_comment(raw);
    std::vector<std::string> words = split_words(line);
    if (words.empty()) continue;
    // The line has at least one word at this point, so line[0] exists.
    const bool indented = std::isspace(static_cast<unsigned char>(line[0])) != 0;
    const std::string& key = words[0];
    if (indented) {
      std::string fault;
      if (current == nullptr) {
        error = where(file, line_number) + "an indented property belongs to an instrument";
        return false;
      }
      if (!parse_instrument_property(words, *current, fault)) {
        error = where(file, line_number) + fault;
        return false;
      }
      continue;
    }
    // An unindented line ends the instrument above it, so an indented line after, say, "bpm" is
    // refused instead of changing that instrument. It also drops the pointer before the resize
    // below can move the instruments.
    current = nullptr;
    auto one_int = [&](int& field) {
      if (words.size() != 2 || !parse_int(words[1], field)) {
        error = where(file, line_number) + "'" + key + "' takes one whole number";
        return false;
      }
      return true;
    };
    if (key == "name") {
      // The name is taken from the line and not from the words, so blanks inside it survive. The
      // trimming also removes a carriage return. With nothing after the key, both searches find no
      // character and the name ends up empty.
      score.name = line.substr(line.find("name") + 4);
      score.name.erase(0, score.name.find_first_not_of(" \t"));
      score.name.erase(score.name.find_last_not_of(" \t\r") + 1);
    } else if (key == "channels") {
      if (!one_int(score.channels)) return false;
    } else if (key == "speed") {
      if (!one_int(score.speed)) return false;
    } else if (key == "bpm") {
      if (!one_int(score.bpm)) return false;
    } else if (key == "restart") {
      if (!one_int(score.restart)) return false;
    } else if (key == "frequency") {
      if (words.size() != 2 || (words[1] != "linear" && words[1] != "amiga")) {
        error = where(file, line_number) + "'frequency' is linear or amiga";
        return false;
      }
      score.linear = words[1] == "linear";
    } else if (key == "orders") {
      // A second orders line replaces the first. The limit of 255 fits the single byte per order
      // that write_xm puts in the order table.
      score.orders.clear();
      for (size_t i = 1; i < words.size(); ++i) {
        int order = 0;
        if (!parse_int(words[i], order) || order < 0 || order > 255) {
          error = where(file, line_number) + "orders are pattern numbers 0..255";
          return false;
        }
        score.orders.push_back(order);
      }
    } else if (key == "instrument") {
      int number = 0;
      if (words.size() != 3 || !parse_int(words[1], number) || number < 1 || number > 128) {
        error = where(file, line_number) + "'instrument' takes a number 1..128 and a preset name";
        return false;
      }
      // Instruments may come in any order. If 5 is written first, the vector grows to five and
      // slots 1 to 4 keep number 0, which check_instrument reports as missing unless later lines
      // fill them.
      if (score.instruments.size() < static_cast<size_t>(number)) {
        score.instruments.resize(number);
      }
      // Taken after the resize, which may move the elements. The number on the line counts from 1,
      // the vector from 0.
      current = &score.instruments[number - 1];
      if (current->number != 0) {
        error = where(file, line_number) + "instrument " + words[1] + " is written twice";
        return false;
      }
      current->number = number;
      current->name = words[2];
    } else {
      error = where(file, line_number) + "unknown header line '" + key + "'";
      return false;
    }
  }
  return true;
}

namespace {

// "pattern N rows R": starts pattern N with R empty rows.
ScorePattern* start_pattern(const std::vector<std::string>& words, const std::string& file, int line_number,
                            Score& score, std::string& error) {
  int number = 0;
  int rows = 0;
  if (words.size() != 4 || !parse_int(words[1], number) || words[2] != "rows" || !parse_int(words[3], rows) ||
      number < 0 || number > 255 || rows < 1 || rows > 256) {
    error = where(file, line_number) + "a block starts 'pattern N rows R' (N 0..255, R 1..256)";
    return nullptr;
  }
  // A pattern's index is its number, and the gaps keep a negative number, which marks them as
  // missing for check_score and write_xm. Growing the vector may move the patterns, so earlier
  // pointers into it must not be used afterwards.
  if (score.patterns.size() <= static_cast<size_t>(number)) score.patterns.resize(number + 1);
  ScorePattern* pattern = &score.patterns[number];
  if (pattern->number >= 0) {
    error = where(file, line_number) + "pattern " + words[1] + " is written twice";
    return nullptr;
  }
  pattern->number = number;
  pattern->rows = rows;
  pattern->source = file;
  // Cells lie row by row, at row * channels + channel. The checker and the writer count with
  // score.channels too, so the channel count must not change once a pattern has been started.
  pattern->cells.assign(static_cast<size_t>(rows) * score.channels, ScoreCell{});
  return pattern;
}

// The cells of a row line: the text after the row number, split at '|',
// without the empty fields outside the first and last bar.
std::vector<std::string> row_fields(const std::string& line, const std::string& row_word) {
  // The row number is the first word, so its first occurrence in the line is the number itself and
  // everything after it belongs to the cells.
  std::string rest = line.substr(line.find(row_word) + row_word.size());
  std::vector<std::string> fields;
  std::string field;
  std::istringstream cells(rest);
  while (std::getline(cells, field, '|')) fields.push_back(field);
  // At most one blank field is dropped at either end, so "00 | a | b |" and "00 a | b" both give
  // two cells. A blank field between bars stays and fails in parse_cell; an empty cell is written
  // out as "--- .. .. ...".
  if (!fields.empty() && split_words(fields.front()).empty()) fields.erase(fields.begin());
  if (!fields.empty() && split_words(fields.back()).empty()) fields.pop_back();
  return fields;
}

// One cell: note, instrument, volume column and effect.
bool parse_cell(const std::string& text, const std::string& at, ScoreCell& cell, std::string& error) {
  std::vector<std::string> parts = split_words(text);
  if (parts.size() != 4) {
    error = at + "a cell is note, instrument, volume and effect";
    return false;
  }
  if (!parse_note(parts[0], cell.note)) {
    error = at + "bad note '" + parts[0] + "'";
    return false;
  }
  if (!parse_instrument(parts[1], cell.instrument)) {
    error = at + "bad instrument '" + parts[1] + "'";
    return false;
  }
  if (!parse_volume(parts[2], cell.volume)) {
    error = at + "bad volume column '" + parts[2] + "'";
    return false;
  }
  if (!parse_effect(parts[3], cell.effect, cell.parameter)) {
    error = at + "bad effect '" + parts[3] + "'";
    return false;
  }
  return true;
}

// A row line of `pattern`: its number must be the next row's.
bool parse_row(const std::string& line, const std::vector<std::string>& words, const std::string& at_line,
               ScorePattern& pattern, int row, int channels, std::string& error) {
  const std::string at = at_line + "pattern " + std::to_string(pattern.number) + " row " + std::to_string(row);
  int written = -1;
  // Rows must be written in order without gaps, so a lost or doubled line is reported where it
  // happens.
  if (!parse_int(words[0], written) || written != row) {
    error = at + ": expected the row number " + std::to_string(row);
    return false;
  }
  // This must come before the cells are reached: a row past the end would index outside
  // pattern.cells.
  if (row >= pattern.rows) {
    error = at + ": the pattern has only " + std::to_string(pattern.rows) + " rows";
    return false;
  }
  const std::vector<std::string> fields = row_fields(line, words[0]);
  // The count has to match exactly, since the loop below takes one field for each channel.
  if (fields.size() != static_cast<size_t>(channels)) {
    error = at + ": " + std::to_string(fields.size()) + " cells for " + std::to_string(channels) + " channels";
    return false;
  }
  for (int channel = 0; channel < channels; ++channel) {
    ScoreCell& cell = pattern.cells[static_cast<size_t>(row) * channels + channel];
    if (!parse_cell(fields[channel], at + " channel " + std::to_string(channel + 1) + ": ", cell, error)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool parse_score_patterns(const std::string& text, const std::string& file, Score& score,
                          std::string& error) {
  // The channel count becomes a factor in the cell index and in the size of each pattern, so it is
  // checked before any pattern is created.
  if (score.channels < 1 || score.channels > 32) {
    error = file + ": the header must give 1..32 channels before the patterns are read";
    return false;
  }
  std::istringstream in(text);
  std::string raw;
  int line_number = 0;
  ScorePattern* current = nullptr;
  int next_row = 0;
  // Tells whether the pattern being read has all its rows; true when none was started. parse_row
  // already refuses surplus rows, so a mismatch here means too few.
  auto finish = [&]() {
    if (current != nullptr && next_row != current->rows) {
      error = file + ": pattern " + std::to_string(current->number) + " has " +
              std::to_string(next_row) + " of its " + std::to_string(current->rows) + " rows";
      return false;
    }
    return true;
  };
  while (std::getline(in, raw)) {
    ++line_number;
    std::string line = strip_comment(raw);
    std::vector<std::string> words = split_words(line);
    if (words.empty()) continue;
    if (words[0] == "pattern") {
      // finish() reads through `current`, so it must run before start_pattern, which may move the
      // patterns and leave that pointer dangling.
      if (!finish()) return false;
      current = start_pattern(words, file, line_number, score, error);
      if (current == nullptr) return false;
      next_row = 0;
      continue;
    }
    if (current == nullptr) {
      error = where(file, line_number) + "rows come after a 'pattern N rows R' line";
      return false;
    }
    if (!parse_row(line, words, where(file, line_number), *current, next_row, score.channels, error)) return false;
    ++next_row;
  }
  // The last pattern has no following "pattern" line to close it. A pattern cannot run on into
  // another file, as `current` lasts for one call.
  return finish();
}

// Reads song.txt first, then the pattern files, all into the same score, so a pattern number used
// in two files is reported as written twice.
bool load_score_folder(const std::string& folder, Score& score, std::string& error) {
  namespace fs = std::filesystem;
  auto read_text = [&](const fs::path& path, std::string& text) {
    // Binary mode leaves carriage returns in the text; they count as blanks when the lines are
    // split.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      error = "cannot read " + path.string();
      return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
  };
  std::string text;
  if (!read_text(fs::path(folder) / "song.txt", text)) return false;
  if (!parse_score_header(text, "song.txt", score, error)) return false;
  std::vector<fs::path> pattern_files;
  std::error_code code;
  for (const auto& entry : fs::directory_iterator(folder, code)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("pattern_", 0) == 0 && entry.path().extension() == ".txt") {
      pattern_files.push_back(entry.path());
    }
  }
  // If the folder cannot be opened, the iterator starts at its end and the loop is skipped, so the
  // error is tested here.
  if (code) {
    error = "cannot list " + folder;
    return false;
  }
  // Directory order is unspecified; sorting makes the same fault come up first on every run. The
  // order is by text, pattern_10 before pattern_2, which does not matter because patterns are
  // stored by the number inside the file.
  std::sort(pattern_files.begin(), pattern_files.end());
  for (const auto& path : pattern_files) {
    if (!read_text(path, text)) return false;
    if (!parse_score_patterns(text, path.filename().string(), score, error)) return false;
  }
  return true;
}

// Writes a cell in the score's notation for the checker's messages. Values without a notation are
// still shown, marked with '?', so that a fault can be reported for them.
std::string cell_text(const ScoreCell& cell) {
  static const char names[] = "C-C#D-D#E-F-F#G-G#A-A#B-";
  static const char hex[] = "0123456789ABCDEF";
  std::string text;
  if (cell.note == 0) {
    text = "---";
  } else if (cell.note == score_key_off) {
    text = "===";
  } else if (cell.note <= 96) {
    // The reverse of parse_note: 50 gives n = 49, so semitone 1 and octave 4, "C#4".
    int n = cell.note - 1;
    text = {names[2 * (n % 12)], names[2 * (n % 12) + 1], static_cast<char>('0' + n / 12)};
  } else {
    text = "?" + std::to_string(cell.note);
  }
  text += ' ';
  if (cell.instrument == 0) {
    text += "..";
  } else {
    text += (cell.instrument < 10 ? "0" : "") + std::to_string(cell.instrument);
  }
  text += ' ';
  const uint8_t v = cell.volume;
  if (v == 0) {
    text += "..";
  } else if (v >= 0x10 && v <= 0x50) {
    // 0x50 less the base 0x10 is 0x40, printed as "40".
    text += {hex[(v - 0x10) >> 4], hex[(v - 0x10) & 15]};
  } else {
    // Indexed by the high half of the byte, so '-' stands at 6 and 'M' at 15. The question marks
    // are escaped because two of them before '-' would form a trigraph.
    static const char letters[] = "\?\?\?\?\?\?-+DUSVPLRM";
    text += {v >= 0x60 ? letters[v >> 4] : '?', hex[v & 15]};
  }
  text += ' ';
  if (cell.effect == 0 && cell.parameter == 0) {
    text += "...";
  } else {
    char type = cell.effect < 10 ? static_cast<char>('0' + cell.effect)
                                 : static_cast<char>('A' + cell.effect - 10);
    text += {type, hex[cell.parameter >> 4], hex[cell.parameter & 15]};
  }
  return text;
}
