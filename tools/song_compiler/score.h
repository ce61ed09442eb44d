// The song as a musician writes it: a header (order list, tempo,
// instruments) and one block of rows per pattern, read from the text files of
// assets/song/ and turned into XM bytes at build time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One cell as stored in the module: note 0 none, 1..96, 97 key-off; the
// volume byte is the raw XM volume-column value.
struct ScoreCell {
  uint8_t note = 0;
  uint8_t instrument = 0;
  uint8_t volume = 0;
  uint8_t effect = 0;
  uint8_t parameter = 0;
};

constexpr uint8_t score_key_off = 97;

struct ScorePattern {
  int number = -1;  // -1: no block was written for this slot
  int rows = 0;
  std::vector<ScoreCell> cells;  // rows x channels, row-major
  std::string source;            // "pattern_03.txt" for messages
};

struct ScoreEnvelopePoint {
  int tick = 0;
  int level = 0;  // 0..64
};

struct ScoreInstrument {
  int number = 0;  // as written in the cells, 1-based
  std::string name;
  // The one 16-bit sample; the bytes are rendered at load time.
  int length = 0;  // points
  int volume = 64;
  int panning = 128;
  int relative_note = 0;
  int finetune = 0;
  int loop_kind = 0;  // 0 none, 1 forward, 2 ping-pong
  int loop_start = 0;
  int loop_length = 0;
  std::vector<ScoreEnvelopePoint> envelope;
  int sustain = -1;  // point index, -1 for none
  int envelope_loop_start = -1;
  int envelope_loop_end = -1;
  int fadeout = 0;  // 0..4095 as stored in the file
};

struct Score {
  std::string name;
  int channels = 0;
  int speed = 0;
  int bpm = 0;
  int restart = 0;
  bool linear = false;
  std::vector<int> orders;
  std::vector<ScorePattern> patterns;  // index = pattern number
  std::vector<ScoreInstrument> instruments;  // index = number - 1
};

// Parsers add to `score`; on a syntax fault they return false with a message
// naming the file and line. `file` names the text in messages only.
bool parse_score_header(const std::string& text, const std::string& file, Score& score,
                        std::string& error);
// Needs the channel count of the header.
bool parse_score_patterns(const std::string& text, const std::string& file, Score& score,
                          std::string& error);
// Reads song.txt and every pattern_*.txt of `folder`, in name order.
bool load_score_folder(const std::string& folder, Score& score, std::string& error);

// Every way the score breaks the shape the show relies on or uses something
// the player does not play, one message per fault ("pattern 4 row 12
// channel 3: ..."). Empty when the score is good.
std::vector<std::string> check_score(const Score& score);

// The module file: header, packed patterns, instrument and sample headers,
// zero sample bytes.
std::vector<uint8_t> write_xm(const Score& score);

// The zero-escaped run-length code behind a 4-byte little-endian unpacked
// size: a non-zero byte stands for itself, 0 0 for one zero, 0 n v for n + 1
// copies of v.
std::vector<uint8_t> rle_pack(const std::vector<uint8_t>& bytes);

// C++ source defining packed_song and packed_song_size.
std::string packed_song_source(const std::vector<uint8_t>& packed);

// Text of the cell in score notation ("C#4 01 40 3FF"), for messages and
// reports.
std::string cell_text(const ScoreCell& cell);
