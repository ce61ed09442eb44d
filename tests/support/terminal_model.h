// A small terminal that replays bytes the way a terminal would: cursor
// moves, colours, UTF-8 text, the alternate screen and the few modes the
// show uses. Anything else it does not know is recorded as an error, and so
// is every wrap or scroll.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ModelColour {
  enum Kind : uint8_t { terminal_default, indexed, rgb } kind = terminal_default;
  uint32_t value = 0;  // palette index, or r << 16 | g << 8 | b
  bool operator==(const ModelColour&) const = default;
};

struct ModelCell {
  char32_t glyph = U' ';
  ModelColour foreground, background;
  bool operator==(const ModelCell&) const = default;
};

// What the modelled terminal answers when asked. All off: a terminal that
// answers nothing, not even the device attributes.
struct ModelAbilities {
  bool device_attributes = false;  // answers CSI c
  bool sgr_state = false;          // answers DECRQSS for SGR
  bool direct_colour = false;      // keeps 24-bit colours (else reports 256-colour indexes)
  bool capabilities = false;       // answers XTGETTCAP
  int colours = 256;               // the "colors" capability
  bool mode_reports = false;       // answers DECRQM
  bool synchronized_output = false;
  bool alternate_screen_mode = true;
  bool status_reports = true;      // answers CSI 5 n (with device_attributes)
  bool palette_reports = false;    // answers OSC 4 ; n ; ?
  bool palette_reset = true;       // honours OSC 104
  bool title_reports = false;      // answers CSI 21 t
  bool text_area_reports = false;  // answers CSI 14 t and CSI 18 t
};

// The colour the model's palette entry has before anything sets it.
std::string model_palette_colour(int entry);

class TerminalModel {
 public:
  TerminalModel(int columns, int rows, ModelAbilities abilities = {});

  void feed(std::string_view bytes);

  const ModelCell& at(int x, int y) const { return screen()[y * columns_ + x]; }
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  bool same_screen(const TerminalModel& other) const { return screen() == other.screen(); }

  bool alternate_screen = false;
  bool cursor_visible = true;
  bool autowrap = true;
  bool synchronized = false;
  std::string title;
  std::vector<std::string> window_operations;  // parameters of each CSI ... t but the reports asked
  std::vector<std::string> requests;           // DCS bodies, DECRQM, DA1, status and window reports
  std::string palette[16];                     // each entry's colour as last set
  std::string replies;                         // what the terminal answered
  int palette_entries_set = 0;                 // by OSC 4, since the last OSC 104
  std::vector<std::string> errors;
  int wraps = 0;
  int scrolls = 0;

 private:
  std::vector<ModelCell>& screen() { return alternate_screen ? alternate_ : main_; }
  const std::vector<ModelCell>& screen() const { return alternate_screen ? alternate_ : main_; }
  void print(char32_t glyph);
  void control_sequence(char final_byte);
  void select_graphic_rendition();
  void private_mode(int mode, bool on);
  void device_control(const std::string& body);
  void operating_system_command(const std::string& body);

  int columns_, rows_;
  std::vector<ModelCell> main_, alternate_;
  int x_ = 0, y_ = 0;
  bool pending_wrap_ = false;
  ModelColour foreground_, background_;
  ModelAbilities abilities_;

  enum class State { ground, escape, csi, osc, osc_escape, dcs, dcs_escape } state_ = State::ground;
  std::string dcs_;
  std::string parameters_;
  std::string osc_;
  char32_t utf8_code_ = 0;
  int utf8_remaining_ = 0;
};
