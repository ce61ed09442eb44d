// What the terminal can do: asked of the terminal itself before the show
// (direct colour, synchronized output, the alternate screen), with the
// environment's guesses where it does not answer.
#pragma once

#include <string>
#include <string_view>

#include "platform/shared/terminal_colours.h"

enum class Answer { none, yes, no };

struct TerminalAnswers {
  bool attributes_seen = false;  // the answer to the closing DA1 came
  // The best colour mode an answer proved; none when nothing was said.
  bool colour_known = false;
  ColourMode colour = ColourMode::standard16;
  Answer synchronized_output = Answer::none;
  Answer alternate_screen = Answer::none;
  // Bytes that were no answer: what was typed while the terminal was asked.
  std::string typed;
  // The start of an answer whose rest had not come by the deadline.
  std::string unfinished;
};

// The bytes that ask every question, the device-attributes request last.
std::string capability_query();

// Reads every answer in `bytes`; anything else goes to `typed`.
TerminalAnswers read_answers(std::string_view bytes);

// Length of the terminal answer (DCS ... ST, CSI ? ... $y, CSI ? ... c, the
// status report CSI 0 n) that starts at `bytes`, or 0 if it starts with none.
// A late answer must not count as a key.
size_t answer_length(std::string_view bytes);

// True when `bytes` can only be the start of an answer still coming (a
// device-control string without its end, CSI ? and digits).
bool unfinished_answer(std::string_view bytes);

// What the environment says: each null when unset.
struct TerminalEnvironment {
  const char* term = nullptr;
  const char* colorterm = nullptr;
  const char* tmux = nullptr;  // TMUX: inside tmux, whatever TERM says
  const char* colours_override = nullptr;  // the user's choice, wins over all
};

enum class PaletteSequence { osc4, linux_console };

struct TerminalFeatures {
  ColourMode colour = ColourMode::standard16;
  bool synchronized_output = true;
  bool alternate_screen = true;
  PaletteSequence palette = PaletteSequence::osc4;
};

// Answers win over guesses; the user's colour choice wins over both.
TerminalFeatures choose_features(const TerminalEnvironment& environment, const TerminalAnswers& answers);

// Whether the terminal should be asked at all: the Linux console prints
// device-control strings as text.
bool terminal_can_be_asked(const char* term);
