/*
 * Replays a byte stream into a grid of cells, one byte at a time through a state machine. Plain
 * text ends in print, while finished sequences go to the handler for their kind, which changes the
 * cursor, colours, modes or palette. Questions are logged in requests and, where the abilities
 * allow, answered by appending to replies; nothing here empties those logs. Input the model
 * doesn't accept is added to errors and replay carries on, so a test can feed everything first and
 * inspect the result afterwards.
 */
#include "terminal_model.h"

#include <cstdlib>
#include <sstream>

namespace {

// Empty fields count as 0. getline yields no field after a final semicolon, so that one is added
// by hand: "1;" gives {1, 0}. Empty text gives an empty list, which lets callers tell "no
// parameters" from an explicit 0.
std::vector<int> split_numbers(const std::string& text) {
  std::vector<int> numbers;
  std::string item;
  std::istringstream in(text);
  while (std::getline(in, item, ';')) numbers.push_back(item.empty() ? 0 : std::atoi(item.c_str()));
  if (!text.empty() && text.back() == ';') numbers.push_back(0);
  return numbers;
}

}  // namespace

// The channels repeat the hex digits of entry times 3, 4 and 5, modulo 16. Entry 7 gives 21, 28
// and 35, hence "rgb:5555/cccc/3333". Since 3 is odd, the first channel alone differs for each of
// the 16 entries.
std::string model_palette_colour(int entry) {
  static const char digits[] = "0123456789abcdef";
  std::string colour = "rgb:";
  for (int channel = 0; channel < 3; ++channel) {
    if (channel) colour += '/';
    const char digit = digits[(entry * (channel + 3)) & 15];
    colour.append(4, digit);
  }
  return colour;
}

TerminalModel::TerminalModel(int columns, int rows, ModelAbilities abilities)
    : columns_(columns), rows_(rows), main_(columns * rows), alternate_(columns * rows), abilities_(abilities) {
  for (int entry = 0; entry < 16; ++entry) palette[entry] = model_palette_colour(entry);
}

namespace {

// Capability names are compared in this upper-case form, so "colors" must arrive as 636F6C6F7273.
std::string hex(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) out += digits[c >> 4], out += digits[c & 15];
  return out;
}

// Builds the colon form used in replies: base "48" with 0x102030 gives "48:2::16:32:48". The
// default colour gives an empty string, which the caller takes as nothing to add.
std::string colour_parameters(const char* base, const ModelColour& colour) {
  if (colour.kind == ModelColour::rgb)
    return std::string(base) + ":2::" + std::to_string(colour.value >> 16) + ":" +
           std::to_string(colour.value >> 8 & 255) + ":" + std::to_string(colour.value & 255);
  if (colour.kind == ModelColour::indexed) return std::string(base) + ":5:" + std::to_string(colour.value);
  return {};
}

}  // namespace

void TerminalModel::device_control(const std::string& body) {
  // Logged before the abilities are checked, so a test can see a question that got no answer.
  requests.push_back(body);
  if (body == "$qm") {
    if (!abilities_.sgr_state) return;
    ModelColour background = background_;
    // A terminal without direct colour keeps the nearest palette index.
    if (background.kind == ModelColour::rgb && !abilities_.direct_colour) background = {ModelColour::indexed, 16};
    // The leading 0 stands for a reset, with the background added after it. For 0x102030 the state
    // is "0;48:2::16:32:48" with direct colour and "0;48:5:16" without.
    std::string state = "0";
    const std::string bg = colour_parameters("48", background);
    if (!bg.empty()) state += ";" + bg;
    replies += "\x1bP1$r" + state + "m\x1b\\";
  } else if (body.rfind("+q", 0) == 0) {
    if (!abilities_.capabilities) return;
    const std::string name = body.substr(2);
    if (name == hex("colors"))
      replies += "\x1bP1+r" + name + "=" + hex(std::to_string(abilities_.colours)) + "\x1b\\";
    else if ((name == hex("RGB") || name == hex("Tc")) && abilities_.direct_colour)
      replies += "\x1bP1+r" + name + "\x1b\\";
    else
      replies += "\x1bP0+r" + name + "\x1b\\";
  } else {
    errors.push_back("unknown DCS " + body);
  }
}

void TerminalModel::operating_system_command(const std::string& body) {
  if (body.rfind("2;", 0) == 0) {
    title = body.substr(2);
  } else if (body.rfind("4;", 0) == 0) {
    // atoi stops at the semicolon, so "4;12;?" gives entry 12, and the search from offset 2 finds
    // the separator behind that number.
    const int entry = std::atoi(body.c_str() + 2);
    const size_t separator = body.find(';', 2);
    if (entry < 0 || entry > 15 || separator == std::string::npos) {
      errors.push_back("bad OSC " + body);
      return;
    }
    const std::string colour = body.substr(separator + 1);
    if (colour == "?") {
      // The entry number is left out, so questions about different entries log the same text.
      requests.push_back("4;?");
      if (abilities_.palette_reports) replies += "\x1b]4;" + std::to_string(entry) + ";" + palette[entry] + "\x1b\\";
      return;
    }
    if (colour.rfind("rgb:", 0) != 0) errors.push_back("bad OSC " + body);
    palette[entry] = colour;
    // Counts settings, not distinct entries: setting one entry twice adds 2.
    ++palette_entries_set;
  } else if (body == "104") {
    if (!abilities_.palette_reset) return;
    palette_entries_set = 0;
    for (int entry = 0; entry < 16; ++entry) palette[entry] = model_palette_colour(entry);
  } else {
    errors.push_back("unknown OSC " + body);
  }
}

// The parser state, partial sequence and partial character are members, so input may be split
// between calls at any byte.
void TerminalModel::feed(std::string_view bytes) {
  for (char ch : bytes) {
    const unsigned char byte = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::ground:
        if (utf8_remaining_ > 0) {
          // The partial character is dropped, but the byte that broke it goes on to the checks
          // below and is handled in its own right.
          if ((byte & 0xC0) != 0x80) {
            errors.push_back("broken UTF-8");
            utf8_remaining_ = 0;
          } else {
            // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes 3 << 6 | 0x29,
            // which is E9.
            utf8_code_ = utf8_code_ << 6 | (byte & 0x3F);
            if (--utf8_remaining_ == 0) print(utf8_code_);
            continue;
          }
        }
        if (byte == 0x1B) {
          state_ = State::escape;
        } else if (byte == '\r') {
          x_ = 0, pending_wrap_ = false;
        } else if (byte < 0x20 || byte == 0x7F) {
          // Line feed, backspace and tab land here too, so text has to be placed with cursor
          // moves.
          errors.push_back("control byte " + std::to_string(byte));
        } else if (byte < 0x80) {
          print(byte);
        } else if ((byte & 0xE0) == 0xC0) {
          utf8_code_ = byte & 0x1F, utf8_remaining_ = 1;
        } else if ((byte & 0xF0) == 0xE0) {
          utf8_code_ = byte & 0x0F, utf8_remaining_ = 2;
        } else {
          errors.push_back("unexpected UTF-8 lead byte");
        }
        break;
      case State::escape:
        if (byte == '[') {
          state_ = State::csi, parameters_.clear();
        } else if (byte == ']') {
          state_ = State::osc, osc_.clear();
        } else if (byte == 'P') {
          state_ = State::dcs, dcs_.clear();
        } else {
          errors.push_back(std::string("unknown escape ") + ch);
          state_ = State::ground;
        }
        break;
      case State::csi:
        if (byte == 0x1B) {
          // As in a terminal: an escape abandons a sequence cut short and
          // starts the next one.
          state_ = State::escape;
        } else if (byte >= 0x40 && byte <= 0x7E) {
          control_sequence(ch);
          state_ = State::ground;
        } else {
          // Markers such as '?' and '$' are kept with the digits; control_sequence needs them to
          // recognise "?2026$" before a final 'p'.
          parameters_ += ch;
        }
        break;
      case State::osc:
        if (byte == 0x07) {
          operating_system_command(osc_);
          state_ = State::ground;
        } else if (byte == 0x1B) {
          state_ = State::osc_escape;
        } else {
          osc_ += ch;
        }
        break;
      case State::osc_escape:
        // A string command may end with BEL or with ESC and a backslash; the device control states
        // below accept only the latter.
        if (byte == '\\') operating_system_command(osc_);
        else errors.push_back("unterminated OSC");
        state_ = State::ground;
        break;
      case State::dcs:
        if (byte == 0x1B) state_ = State::dcs_escape;
        else dcs_ += ch;
        break;
      case State::dcs_escape:
        if (byte == '\\') device_control(dcs_);
        else errors.push_back("unterminated DCS");
        state_ = State::ground;
        break;
    }
  }
}

// Wrapping is delayed. A glyph in the last column leaves the cursor there and only sets
// pending_wrap_, so filling the bottom right cell doesn't scroll; the next glyph does, unless a
// carriage return or cursor move clears the flag first.
void TerminalModel::print(char32_t glyph) {
  if (pending_wrap_) {
    // Only with autowrap on: the next glyph goes to the next line.
    ++wraps;
    pending_wrap_ = false;
    x_ = 0;
    if (++y_ == rows_) {
      ++scrolls;
      y_ = rows_ - 1;
      std::vector<ModelCell>& cells = screen();
      // Dropping the first row's cells moves the others up by one, and resize then adds a default
      // row at the bottom, keeping the size at columns times rows.
      cells.erase(cells.begin(), cells.begin() + columns_);
      cells.resize(columns_ * rows_);
    }
  }
  screen()[y_ * columns_ + x_] = {glyph, foreground_, background_};
  if (x_ == columns_ - 1) {
    // With autowrap off the cursor stays put, and further glyphs overwrite the last column.
    if (autowrap) pending_wrap_ = true;
  } else {
    ++x_;
  }
}

void TerminalModel::private_mode(int mode, bool on) {
  switch (mode) {
    case 1049:
      if (!abilities_.alternate_screen_mode) break;
      // Cleared only on entry, so setting the mode again while it is on keeps the picture. The
      // cursor and colours are shared by both screens.
      if (on && !alternate_screen) alternate_.assign(columns_ * rows_, ModelCell{});
      alternate_screen = on;
      break;
    case 25: cursor_visible = on; break;
    case 7: autowrap = on; break;
    case 2026: synchronized = on; break;
    default: errors.push_back("unknown private mode " + std::to_string(mode));
  }
}

void TerminalModel::control_sequence(char final_byte) {
  if (parameters_.size() > 1 && parameters_[0] == '?' && parameters_.back() == '$' && final_byte == 'p') {
    requests.push_back(parameters_ + final_byte);
    if (!abilities_.mode_reports) return;
    const int mode = std::atoi(parameters_.c_str() + 1);
    // In the reply 1 means set and 2 means reset.
    int state = 0;  // not recognised
    if (mode == 2026) state = abilities_.synchronized_output ? 2 : 0;
    if (mode == 1049) state = abilities_.alternate_screen_mode ? (alternate_screen ? 1 : 2) : 0;
    if (mode == 25) state = cursor_visible ? 1 : 2;
    if (mode == 7) state = autowrap ? 1 : 2;
    replies += "\x1b[?" + std::to_string(mode) + ";" + std::to_string(state) + "$y";
    return;
  }
  if (!parameters_.empty() && parameters_[0] == '?') {
    const std::vector<int> modes = split_numbers(parameters_.substr(1));
    if (final_byte != 'h' && final_byte != 'l') errors.push_back("unknown private sequence");
    for (int mode : modes) private_mode(mode, final_byte == 'h');
    return;
  }
  const std::vector<int> numbers = split_numbers(parameters_);
  switch (final_byte) {
    case 'H': {
      // A missing or zero parameter means 1, so a bare H goes to the top left, and "5;10H" gives
      // y_ 4 and x_ 9.
      const int row = numbers.size() > 0 && numbers[0] > 0 ? numbers[0] : 1;
      const int column = numbers.size() > 1 && numbers[1] > 0 ? numbers[1] : 1;
      if (row > rows_ || column > columns_) errors.push_back("cursor move outside the screen");
      // Clamped even after an error, since print uses the position as an index into the cells.
      y_ = std::min(row, rows_) - 1;
      x_ = std::min(column, columns_) - 1;
      pending_wrap_ = false;
      break;
    }
    case 'm': select_graphic_rendition(); break;
    case 'J':
      if (numbers.size() != 1 || numbers[0] != 2) errors.push_back("unknown erase");
      if (synchronized) errors.push_back("screen cleared inside a frame");
      // Erased cells take the current background, as in most terminals.
      screen().assign(columns_ * rows_, ModelCell{U' ', ModelColour{}, background_});
      break;
    case 't':
      // The whole parameter text is compared, so "22;0" is no report request and is stored as a
      // window operation.
      if (parameters_ == "21" || parameters_ == "14" || parameters_ == "18") {
        requests.push_back(parameters_ + final_byte);
        if (parameters_ == "21" && abilities_.title_reports) replies += "\x1b]l" + title + "\x1b\\";
        // Cells count as 8 by 16 pixels, height first: 80 columns by 25 rows answer "4;400;640".
        if (parameters_ == "14" && abilities_.text_area_reports)
          replies += "\x1b[4;" + std::to_string(rows_ * 16) + ";" + std::to_string(columns_ * 8) + "t";
        if (parameters_ == "18" && abilities_.text_area_reports)
          replies += "\x1b[8;" + std::to_string(rows_) + ";" + std::to_string(columns_) + "t";
        break;
      }
      window_operations.push_back(parameters_);
      break;
    case 'n':
      requests.push_back(parameters_ + final_byte);
      if (numbers.size() != 1 || numbers[0] != 5) errors.push_back("unknown status request");
      else if (abilities_.device_attributes && abilities_.status_reports) replies += "\x1b[0n";
      break;
    case 'c':
      requests.push_back(parameters_ + final_byte);
      if (abilities_.device_attributes) replies += "\x1b[?62;22c";
      break;
    case 'K':
      if (!numbers.empty() && numbers[0] != 0) errors.push_back("unknown erase in line");
      // Clears from the cursor's own cell to the end of the row and leaves the cursor where it is.
      for (int x = x_; x < columns_; ++x) screen()[y_ * columns_ + x] = ModelCell{U' ', ModelColour{}, background_};
      break;
    default: errors.push_back(std::string("unknown sequence ") + parameters_ + final_byte);
  }
}

void TerminalModel::select_graphic_rendition() {
  std::vector<int> p = split_numbers(parameters_);
  // A bare m has no parameters and means the same as 0, a full reset.
  if (p.empty()) p.push_back(0);
  for (size_t i = 0; i < p.size(); ++i) {
    const int n = p[i];
    // Reads a colour that spans several parameters and moves i to its last one, so the loop's own
    // step reaches the next attribute. For "48;2;16;32;48" it stores 0x102030 and moves i from 0
    // to 4. A broken colour ends the loop, because the numbers left could be mistaken for
    // attributes.
    auto extended = [&](ModelColour& colour) {
      if (i + 2 < p.size() && p[i + 1] == 5) {
        colour = {ModelColour::indexed, static_cast<uint32_t>(p[i + 2])};
        i += 2;
      } else if (i + 4 < p.size() && p[i + 1] == 2) {
        colour = {ModelColour::rgb, static_cast<uint32_t>(p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4])};
        i += 4;
      } else {
        errors.push_back("broken extended colour");
        i = p.size();
      }
    };
    if (n == 0) {
      foreground_ = background_ = ModelColour{};
    } else if (n >= 30 && n <= 37) {
      foreground_ = {ModelColour::indexed, static_cast<uint32_t>(n - 30)};
    } else if (n >= 90 && n <= 97) {
      // The bright colours are palette entries 8 to 15, so 97 becomes 15.
      foreground_ = {ModelColour::indexed, static_cast<uint32_t>(n - 90 + 8)};
    } else if (n >= 40 && n <= 47) {
      background_ = {ModelColour::indexed, static_cast<uint32_t>(n - 40)};
    } else if (n >= 100 && n <= 107) {
      background_ = {ModelColour::indexed, static_cast<uint32_t>(n - 100 + 8)};
    } else if (n == 38) {
      extended(foreground_);
    } else if (n == 48) {
      extended(background_);
    } else {
      // Bold, underline and the like end up here, as cells hold only a glyph and two colours.
      errors.push_back("unknown SGR " + std::to_string(n));
    }
  }
}
