#include "platform/shared/terminal_query.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/shared/escape_codes.h"

namespace {

// The capability names asked with XTGETTCAP, in hex as the request wants.
constexpr const char* rgb_name = "524742";         // RGB
constexpr const char* tc_name = "5463";            // Tc
constexpr const char* colors_name = "636F6C6F7273";  // colors

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string from_hex(std::string_view hex) {
  std::string text;
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = digit(hex[i]), low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return {};
    text += static_cast<char>(high << 4 | low);
  }
  return text;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

void prove_colour(TerminalAnswers& answers, ColourMode mode) {
  auto rank = [](ColourMode m) { return m == ColourMode::truecolor ? 2 : m == ColourMode::palette256 ? 1 : 0; };
  if (!answers.colour_known || rank(mode) > rank(answers.colour)) answers.colour = mode;
  answers.colour_known = true;
}

bool has_standard_background(const std::string& state) {
  size_t at = 0;
  while (at <= state.size()) {
    const size_t end = std::min(state.find(';', at), state.size());
    const int n = std::atoi(state.substr(at, end - at).c_str());
    if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) return true;
    at = end + 1;
  }
  return false;
}

// The SGR state the terminal reports after the direct-colour request: the
// colour comes back as set (24-bit kept), as a palette index (reduced to
// 256), or as one of the standard colours. Colons and semicolons both occur.
void read_sgr_state(TerminalAnswers& answers, std::string state) {
  for (char& c : state)
    if (c == ':') c = ';';
  if (state.find("48;2;1;2;3") != std::string::npos || state.find("48;2;;1;2;3") != std::string::npos)
    prove_colour(answers, ColourMode::truecolor);
  else if (state.find("48;5;") != std::string::npos)
    prove_colour(answers, ColourMode::palette256);
  else if (has_standard_background(state))
    prove_colour(answers, ColourMode::standard16);
}

// XTGETTCAP: "1+r" then name[=value] in hex; "0+r" says the name is unknown.
void read_capability(TerminalAnswers& answers, std::string_view body) {
  if (!starts_with(body, "1+r")) return;
  body.remove_prefix(3);
  const size_t equals = body.find('=');
  const std::string_view name = body.substr(0, equals);
  if (iequals(name, rgb_name) || iequals(name, tc_name)) {
    prove_colour(answers, ColourMode::truecolor);
  } else if (iequals(name, colors_name) && equals != std::string_view::npos) {
    const long colours = std::strtol(from_hex(body.substr(equals + 1)).c_str(), nullptr, 10);
    if (colours >= 16777216) prove_colour(answers, ColourMode::truecolor);
    else if (colours >= 256) prove_colour(answers, ColourMode::palette256);
  }
}

// DECRPM: CSI ? mode ; state $ y. States 1-3: set, reset, permanently set;
// 0 (unknown mode) and 4 (permanently reset): the terminal does not have it.
void read_mode_report(TerminalAnswers& answers, std::string_view body) {
  const size_t separator = body.find(';');
  if (separator == std::string_view::npos) return;
  const int mode = std::atoi(std::string(body.substr(0, separator)).c_str());
  const int state = std::atoi(std::string(body.substr(separator + 1)).c_str());
  const Answer answer = state >= 1 && state <= 3 ? Answer::yes : Answer::no;
  if (mode == escape::synchronized_output_mode) answers.synchronized_output = answer;
  if (mode == escape::alternate_screen_mode) answers.alternate_screen = answer;
}

// OSC 4 ; entry ; colour: the colour is kept as written, to be written back,
// so it may hold nothing that could end or leave the sequence.
void read_palette_report(TerminalAnswers& answers, std::string_view body) {
  const size_t separator = body.find(';');
  if (separator == 0 || separator == std::string_view::npos || separator > 2) return;
  int entry = 0;
  for (char c : body.substr(0, separator)) {
    if (c < '0' || c > '9') return;
    entry = entry * 10 + (c - '0');
  }
  const std::string_view colour = body.substr(separator + 1);
  if (entry > 15 || colour.empty() || colour.size() > 64 || colour == "?") return;
  for (char c : colour)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) return;
  answers.palette[entry] = colour;
}

// OSC l title: printable text only, as the show's own titles. An empty one
// is how terminals that keep their title to themselves answer.
void read_title_report(TerminalAnswers& answers, std::string_view title) {
  answers.title.clear();
  for (char c : title.substr(0, 256)) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) answers.title += c;
  }
  answers.title_known = !answers.title.empty();
}

// CSI kind ; a ; b t.
void read_window_report(TerminalAnswers& answers, std::string_view body) {
  int numbers[3] = {-1, -1, -1};
  int count = 0;
  int value = -1;
  for (char c : body) {
    if (c == ';') {
      if (count == 3) return;
      numbers[count++] = value;
      value = -1;
    } else {
      value = value < 0 ? c - '0' : std::min(value * 10 + (c - '0'), 1 << 20);
    }
  }
  if (count != 2) return;
  numbers[2] = value;
  if (numbers[1] < 0 || numbers[2] < 0) return;
  if (numbers[0] == escape::text_area_pixels_report) answers.area_height = numbers[1], answers.area_width = numbers[2];
  if (numbers[0] == escape::text_area_cells_report) answers.area_rows = numbers[1], answers.area_columns = numbers[2];
}

// The end of a string answer (DCS or OSC) that starts at `from`: ST, or for
// OSC also BEL, an ESC alone or the one-byte ST (urxvt ends its answers so;
// after a byte of a UTF-8 character that byte is part of the text); npos
// when it has not come.
size_t string_end(std::string_view bytes, size_t from, bool osc) {
  for (size_t i = from; i < bytes.size(); ++i) {
    if (osc && bytes[i] == '\a') return i + 1;
    if (osc && static_cast<unsigned char>(bytes[i]) == 0x9c && static_cast<unsigned char>(bytes[i - 1]) < 0x80)
      return i + 1;
    if (bytes[i] != '\x1b') continue;
    if (i + 1 == bytes.size()) return std::string_view::npos;
    if (bytes[i + 1] == '\\') return i + 2;
    if (osc) return i + 1;
  }
  return std::string_view::npos;
}

}  // namespace

namespace {

// What every terminal is asked last: the two mode reports, the status
// request (asked here, where the device attributes show whether an answer is
// coming: a terminal that leaves it unanswered never paces by it), the
// device attributes that close the answers, and an erase of whatever a
// terminal printed of the questions.
void append_modes_and_fence(std::string& query) {
  for (int mode : {escape::synchronized_output_mode, escape::alternate_screen_mode}) {
    query += escape::query_mode_begin;
    query += std::to_string(mode);
    query += escape::query_mode_end;
  }
  query += escape::query_status;
  query += escape::query_device_attributes;
  query += escape::erase_line_from_start;
}

}  // namespace

std::string capability_query() {
  std::string query(escape::query_direct_colour);
  for (const char* name : {rgb_name, tc_name, colors_name}) {
    query += escape::query_capability_begin;
    query += name;
    query += escape::query_capability_end;
  }
  for (int entry = 0; entry < 16; ++entry) {
    query += escape::query_palette_begin;
    query += std::to_string(entry);
    query += escape::query_palette_end;
  }
  query += escape::query_title;
  query += escape::query_text_area_pixels;
  query += escape::query_text_area_cells;
  append_modes_and_fence(query);
  return query;
}

std::string capability_query_for(const char* term) {
  if (!(term && starts_with(term, "linux"))) return capability_query();
  // The mode requests leave a letter each on the line, which the erase at
  // the end takes away.
  std::string query;
  append_modes_and_fence(query);
  return query;
}

bool palette_known(const TerminalAnswers& answers) {
  for (const std::string& entry : answers.palette)
    if (entry.empty()) return false;
  return true;
}

size_t answer_length(std::string_view bytes) {
  if (starts_with(bytes, escape::status_ok)) return escape::status_ok.size();
  if (starts_with(bytes, "\x1bP") || starts_with(bytes, "\x1b]")) {
    const size_t end = string_end(bytes, 2, bytes[1] == ']');
    return end == std::string_view::npos ? 0 : end;
  }
  if (starts_with(bytes, "\x1b[?")) {
    for (size_t i = 3; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if ((c >= '0' && c <= '9') || c == ';') continue;
      if (c == 'c') return i + 1;
      if (c == '$' && i + 1 < bytes.size() && bytes[i + 1] == 'y') return i + 2;
      return 0;
    }
  }
  // The window reports: CSI digit ; ... t. A digit first, so that no key
  // (CSI letter, CSI digits ~) is taken for one.
  if (starts_with(bytes, "\x1b[") && bytes.size() > 3 && bytes[2] >= '0' && bytes[2] <= '9') {
    for (size_t i = 3; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if ((c >= '0' && c <= '9') || c == ';') continue;
      return c == 't' && bytes.substr(2, i - 2).find(';') != std::string_view::npos ? i + 1 : 0;
    }
  }
  return 0;
}

bool unfinished_answer(std::string_view bytes) {
  if (starts_with(bytes, "\x1bP") || starts_with(bytes, "\x1b]"))
    return string_end(bytes, 2, bytes[1] == ']') == std::string_view::npos;
  if (starts_with(bytes, "\x1b[?")) {
    for (size_t i = 3; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if ((c >= '0' && c <= '9') || c == ';') continue;
      return c == '$' && i + 1 == bytes.size();
    }
    return true;
  }
  // A window report cut off after its first number and separator.
  if (starts_with(bytes, "\x1b[") && bytes.size() > 3 && bytes[2] >= '0' && bytes[2] <= '9') {
    bool separator = false;
    for (size_t i = 2; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c == ';') separator = true;
      else if (c < '0' || c > '9') return false;
    }
    return separator;
  }
  return false;
}

TerminalAnswers read_answers(std::string_view bytes) {
  TerminalAnswers answers;
  while (!bytes.empty()) {
    const size_t length = answer_length(bytes);
    if (length == 0 && unfinished_answer(bytes)) {
      answers.unfinished = bytes;
      break;
    }
    if (length == 0) {
      answers.typed += bytes.front();
      bytes.remove_prefix(1);
      continue;
    }
    const std::string_view answer = bytes.substr(0, length);
    bytes.remove_prefix(length);
    if (answer == escape::status_ok) {
      answers.status_seen = true;
    } else if (answer[1] == 'P') {
      const std::string_view body = answer.substr(2, length - 4);
      if (body.size() >= 3 && body.substr(1, 2) == "$r") read_sgr_state(answers, std::string(body.substr(3)));
      else read_capability(answers, body);
    } else if (answer[1] == ']') {
      const size_t terminator = answer.back() == '\\' && answer[length - 2] == '\x1b' ? 2 : 1;
      const std::string_view body = answer.substr(2, length - 2 - terminator);
      if (starts_with(answer, escape::palette_report_begin)) read_palette_report(answers, body.substr(2));
      else if (starts_with(answer, escape::title_report_begin)) read_title_report(answers, body.substr(1));
    } else if (answer.back() == 'c') {
      answers.attributes_seen = true;
    } else if (answer.back() == 't') {
      read_window_report(answers, answer.substr(2, length - 3));
    } else {
      read_mode_report(answers, answer.substr(3, length - 5));
    }
  }
  return answers;
}

TerminalFeatures choose_features(const TerminalEnvironment& environment, const TerminalAnswers& answers,
                                 int pty_columns, int pty_rows) {
  TerminalFeatures features;
  const char* term = environment.term;
  const char* choice = environment.colours_override;
  const bool chosen = colour_mode_named(choice) != nullptr;
  if (chosen) features.colour = choose_colour_mode(nullptr, nullptr, choice);
  else if (answers.colour_known) features.colour = answers.colour;
  else features.colour = choose_colour_mode(environment.colorterm, term, nullptr);

  // Unasked, every terminal gets the marks: those that do not know them
  // ignore them.
  features.synchronized_output = answers.synchronized_output != Answer::no;
  // GNU screen keeps no alternate screen unless configured to; tmux also
  // sets TERM=screen but has one. The Linux console has none.
  const bool linux_console = term && starts_with(term, "linux");
  const bool screen_guess = (term && starts_with(term, "screen") && !environment.tmux) || linux_console;
  features.alternate_screen = answers.alternate_screen == Answer::none ? !screen_guess
                                                                       : answers.alternate_screen == Answer::yes;
  features.palette = linux_console ? PaletteSequence::linux_console : PaletteSequence::osc4;

  if (linux_console) {
    features.set_palette = true;
  } else if (palette_known(answers)) {
    features.set_palette = true;
    for (int entry = 0; entry < 16; ++entry) features.saved_palette[entry] = answers.palette[entry];
  } else if (features.colour == ColourMode::standard16) {
    // The show's 16 colours cannot be set and given back here: the nearest
    // of the colours the terminal has.
    if (answers.colour_known) features.colour = answers.colour;
    else features.colour = choose_colour_mode(environment.colorterm, term, nullptr);
  }
  features.title_known = answers.title_known;
  features.saved_title = answers.title;

  // A window follows a size request where the terminal reports its text
  // area, in pixels and in the cells its pseudo-terminal has. Konsole
  // resizes the pseudo-terminal and not the window.
  const bool area_agrees = answers.area_height > 0 && answers.area_width > 0 &&
                           answers.area_rows == pty_rows && answers.area_columns == pty_columns;
  features.may_resize = area_agrees && !environment.konsole_version;
  return features;
}
