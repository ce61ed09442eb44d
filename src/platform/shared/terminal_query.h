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
  bool status_seen = false;      // the status request was answered
  // The best colour mode an answer proved; none when nothing was said.
  bool colour_known = false;
  ColourMode colour = ColourMode::standard16;
  Answer synchronized_output = Answer::none;
  Answer alternate_screen = Answer::none;
  // The 16 palette entries as the terminal reported them ("rgb:..."), each
  // empty where it gave none: what goes back at the end.
  std::string palette[16];
  // The window title, where the terminal reports it.
  bool title_known = false;
  std::string title;
  // The text area in cells and in pixels, 0 where not reported.
  int area_rows = 0, area_columns = 0;
  int area_height = 0, area_width = 0;
  // Bytes that were no answer: what was typed while the terminal was asked.
  std::string typed;
  // The start of an answer whose rest had not come by the deadline.
  std::string unfinished;
};

// The bytes that ask every question, the device-attributes request last.
std::string capability_query();

// Reads every answer in `bytes`; anything else goes to `typed`.
TerminalAnswers read_answers(std::string_view bytes);

// Whether all 16 palette entries were reported.
bool palette_known(const TerminalAnswers& answers);

// Length of the terminal answer (DCS ... ST, OSC ... BEL or ST, CSI ? ... $y,
// CSI ? ... c, the status report CSI 0 n, the window reports CSI digits t)
// that starts at `bytes`, or 0 if it starts with none.
// A late answer must not count as a key.
size_t answer_length(std::string_view bytes);

// True when `bytes` can only be the start of an answer still coming (a
// device-control or operating-system string without its end, CSI ? and
// digits, CSI and digits).
bool unfinished_answer(std::string_view bytes);

// What the environment says: each null when unset.
struct TerminalEnvironment {
  const char* term = nullptr;
  const char* colorterm = nullptr;
  const char* tmux = nullptr;  // TMUX: inside tmux, whatever TERM says
  const char* colours_override = nullptr;  // the user's choice, wins over all
  const char* konsole_version = nullptr;  // KONSOLE_VERSION
};

enum class PaletteSequence { osc4, linux_console };

struct TerminalFeatures {
  ColourMode colour = ColourMode::standard16;
  bool synchronized_output = true;
  bool alternate_screen = true;
  PaletteSequence palette = PaletteSequence::osc4;
  // Whether the 16 colours may be set to the show's: the terminal reported
  // its own (written back at the end, in `saved_palette`), or it is the
  // Linux console, whose reset is exact. Elsewhere the palette is left alone.
  bool set_palette = false;
  std::string saved_palette[16];
  // The title to put back where the terminal reported it.
  bool title_known = false;
  std::string saved_title;
  // Whether a size request may be sent: only to a terminal whose reports
  // show that its window follows the size its pseudo-terminal is given.
  bool may_resize = true;
};

// Answers win over guesses; the user's colour choice wins over both. A
// palette that cannot be read is not changed: forced to 16 colours, such a
// terminal gets the 256 or direct colours it is known to have, else its own
// 16 as they are. `pty_columns` and `pty_rows` are the size the
// pseudo-terminal has (0: unknown), against which the text area reports are
// judged.
TerminalFeatures choose_features(const TerminalEnvironment& environment, const TerminalAnswers& answers,
                                 int pty_columns = 0, int pty_rows = 0);

// The questions for a terminal of this TERM: the Linux console, which
// prints device-control and operating-system strings as text and has no
// palette to report, gets only the ones it parses.
std::string capability_query_for(const char* term);
