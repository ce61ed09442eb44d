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

}  // namespace

std::string capability_query() {
  std::string query(escape::query_direct_colour);
  for (const char* name : {rgb_name, tc_name, colors_name}) {
    query += escape::query_capability_begin;
    query += name;
    query += escape::query_capability_end;
  }
  for (int mode : {escape::synchronized_output_mode, escape::alternate_screen_mode}) {
    query += escape::query_mode_begin;
    query += std::to_string(mode);
    query += escape::query_mode_end;
  }
  query += escape::query_device_attributes;
  query += escape::erase_line_from_start;
  return query;
}

size_t answer_length(std::string_view bytes) {
  if (starts_with(bytes, escape::status_ok)) return escape::status_ok.size();
  if (starts_with(bytes, "\x1bP")) {
    const size_t end = bytes.find("\x1b\\", 2);
    return end == std::string_view::npos ? 0 : end + 2;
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
  return 0;
}

bool unfinished_answer(std::string_view bytes) {
  if (starts_with(bytes, "\x1bP")) return bytes.find("\x1b\\") == std::string_view::npos;
  if (!starts_with(bytes, "\x1b[?")) return false;
  for (size_t i = 3; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if ((c >= '0' && c <= '9') || c == ';') continue;
    return c == '$' && i + 1 == bytes.size();
  }
  return true;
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
    if (answer[1] == 'P') {
      const std::string_view body = answer.substr(2, length - 4);
      if (body.size() >= 3 && body.substr(1, 2) == "$r") read_sgr_state(answers, std::string(body.substr(3)));
      else read_capability(answers, body);
    } else if (answer.back() == 'c') {
      answers.attributes_seen = true;
    } else {
      read_mode_report(answers, answer.substr(3, length - 5));
    }
  }
  return answers;
}

bool terminal_can_be_asked(const char* term) { return !(term && starts_with(term, "linux")); }

TerminalFeatures choose_features(const TerminalEnvironment& environment, const TerminalAnswers& answers) {
  TerminalFeatures features;
  const char* term = environment.term;
  const char* choice = environment.colours_override;
  const bool chosen = choice && (std::strcmp(choice, "truecolor") == 0 || std::strcmp(choice, "256") == 0 ||
                                 std::strcmp(choice, "16") == 0);
  if (chosen) features.colour = choose_colour_mode(nullptr, nullptr, choice);
  else if (answers.colour_known) features.colour = answers.colour;
  else features.colour = choose_colour_mode(environment.colorterm, term, nullptr);

  // Unasked, every terminal gets the marks: those that do not know them
  // ignore them.
  features.synchronized_output = answers.synchronized_output != Answer::no;
  // GNU screen keeps no alternate screen unless configured to; tmux also
  // sets TERM=screen but has one.
  const bool screen_guess = term && starts_with(term, "screen") && !environment.tmux;
  features.alternate_screen = answers.alternate_screen == Answer::none ? !screen_guess
                                                                       : answers.alternate_screen == Answer::yes;
  features.palette = term && starts_with(term, "linux") ? PaletteSequence::linux_console : PaletteSequence::osc4;
  return features;
}
