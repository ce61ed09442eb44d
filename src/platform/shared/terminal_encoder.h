// Turns the 80 x 50 cells into terminal bytes: only the cells that changed
// since the last frame, each changed run starting with an absolute cursor
// move, colours changed only where they differ, the whole frame between
// synchronized-output marks. Memory only; the presenter writes the bytes.
#pragma once

#include <cstdint>
#include <string>

#include "picture/canvas.h"
#include "platform/shared/terminal_colours.h"

// Where the picture lies on a terminal of a given size: centred when the
// terminal is larger, its centre part when smaller.
struct PictureLayout {
  int screen_x, screen_y;  // first screen cell (0-based) that shows the picture
  int source_x, source_y;  // first picture cell shown
  int columns, rows;       // how many picture cells are shown
};
PictureLayout layout_for(int terminal_columns, int terminal_rows);

class TerminalEncoder {
 public:
  TerminalEncoder(ColourMode mode, const Rgb colours[16]);

  // Lays the picture out for a new terminal size; the next frame is drawn whole.
  void set_terminal_size(int columns, int rows);
  // Off for terminals that said they do not know synchronized output.
  void set_synchronized(bool on) { synchronized_ = on; }
  const PictureLayout& layout() const { return layout_; }

  // Appends the bytes that blank the whole terminal in black, the margins
  // around a smaller picture included (sent on its own before the first
  // frame of a new layout). The next frame is drawn whole.
  void append_clear(std::string& out);

  // Appends one frame: the cells that differ from the last frame appended
  // (all of them after a clear or a new size), then hides the cursor. A
  // frame with no changed cell appends nothing at all; false then.
  bool append_frame(const CellBuffer& cells, std::string& out);

 private:
  void append_move(int y, int x, std::string& out);
  void append_attribute(uint8_t attribute, std::string& out);
  // Bytes of the SGR that sets `attribute` when the terminal has these colours.
  int attribute_cost(uint8_t attribute, int foreground, int background) const;
  // Whether rewriting the unchanged cells from..to-1 of a row, the cursor
  // standing at `from`, is no dearer than moving the cursor to `to`.
  bool bridge_is_cheaper(const uint16_t* row, int y, int from, int to) const;

  std::string foreground_[16];  // SGR parameters per console colour
  std::string background_[16];
  PictureLayout layout_;
  int terminal_columns_, terminal_rows_;
  bool synchronized_ = true;
  CellBuffer shown_{};
  bool shown_valid_ = false;
  int current_foreground_ = -1;  // -1: not known
  int current_background_ = -1;
};
