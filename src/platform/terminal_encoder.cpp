/*
 * Builds the escape sequences that take a terminal from the last picture to the next, appending
 * them to the caller's string and writing nothing itself. layout_for decides which part of the
 * picture shows and where, append_clear paints the margins around it, and append_frame sends runs
 * of changed cells inside it. The cells and colours last sent are remembered, so the output must
 * reach the terminal in the order it was made. After set_terminal_size, append_clear has to come
 * before the next frame, because frames leave the margins alone.
 */
#include "platform/terminal_encoder.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/escape_codes.h"

namespace {

// Unchanged cells between two changed runs are rewritten when that is
// cheaper than a new cursor move (about 8 bytes).
constexpr int bridged_gap = 3;

void append_number(std::string& out, int value) { out += std::to_string(value); }

}  // namespace

PictureLayout layout_for(int terminal_columns, int terminal_rows) {
  PictureLayout layout{};
  // A larger terminal centres the picture, a smaller one shows its middle. For a picture 80 wide,
  // size 100 gives screen 10, source 0, shown 80; size 60 gives screen 0, source 10, shown 60.
  // Zero or less shows nothing.
  auto place = [](int size, int picture, int& screen, int& source, int& shown) {
    if (size >= picture) {
      screen = (size - picture) / 2, source = 0, shown = picture;
    } else {
      screen = 0, source = (picture - std::max(size, 0)) / 2, shown = std::max(size, 0);
    }
  };
  place(terminal_columns, cell_columns, layout.screen_x, layout.source_x, layout.columns);
  place(terminal_rows, cell_rows, layout.screen_y, layout.source_y, layout.rows);
  return layout;
}

TerminalEncoder::TerminalEncoder(ColourMode mode, const Rgb colours[16])
    : layout_(layout_for(cell_columns, cell_rows)), terminal_columns_(cell_columns), terminal_rows_(cell_rows) {
  // Each entry holds bare SGR parameters, without begin or end, so that append_attribute can join
  // a foreground and a background in one sequence.
  for (int i = 0; i < 16; ++i) {
    std::string& fg = foreground_[i];
    std::string& bg = background_[i];
    switch (mode) {
      case ColourMode::truecolor: {
        const std::string rgb = std::to_string(colours[i].r) + ";" + std::to_string(colours[i].g) + ";" +
                                std::to_string(colours[i].b);
        fg = std::string(escape::sgr_foreground_rgb) + rgb;
        bg = std::string(escape::sgr_background_rgb) + rgb;
        break;
      }
      case ColourMode::palette256: {
        const std::string index = std::to_string(nearest_palette256(colours[i]));
        fg = std::string(escape::sgr_foreground_256) + index;
        bg = std::string(escape::sgr_background_256) + index;
        break;
      }
      case ColourMode::standard16: {
        const int ansi = ansi_colour_number(i);
        const bool bright = i & 8;
        fg = std::to_string((bright ? escape::sgr_bright_foreground_base : escape::sgr_foreground_base) + ansi);
        bg = std::to_string((bright ? escape::sgr_bright_background_base : escape::sgr_background_base) + ansi);
        break;
      }
    }
  }
}

void TerminalEncoder::set_terminal_size(int columns, int rows) {
  layout_ = layout_for(columns, rows);
  terminal_columns_ = columns;
  terminal_rows_ = rows;
  // The picture may have moved on the screen, so the next frame must send every visible cell.
  shown_valid_ = false;
}

void TerminalEncoder::append_clear(std::string& out) {
  // Erased cells take the current background in most terminals, the
  // terminal's own (white in a light theme) in the others: erase in black,
  // then write the margins as black spaces for those that ignore it.
  out += escape::sgr_reset;
  out += escape::sgr_begin;
  out += background_[0];
  out += escape::sgr_end;
  out += escape::clear_screen;
  // The reset left the terminal's default foreground, which is none of 0 to 15; -1 makes the next
  // cell send its own.
  current_foreground_ = -1;
  current_background_ = 0;
  auto blank = [&](int y, int x0, int x1) {
    if (x1 <= x0) return;
    out += escape::cursor_to_begin;
    append_number(out, y + 1);
    out += escape::cursor_to_separator;
    append_number(out, x0 + 1);
    out += escape::cursor_to_end;
    out.append(static_cast<size_t>(x1 - x0), ' ');
  };
  const int top = layout_.screen_y, bottom = layout_.screen_y + layout_.rows;
  const int left = layout_.screen_x, right = layout_.screen_x + layout_.columns;
  for (int y = 0; y < terminal_rows_; ++y) {
    if (y < top || y >= bottom) {
      blank(y, 0, terminal_columns_);
    } else {
      blank(y, 0, left);
      blank(y, right, terminal_columns_);
    }
  }
  shown_valid_ = false;
}

// Attribute 0x1F is foreground 15 on background 1. The colours carry over between runs and frames,
// so only a half that differs is sent.
void TerminalEncoder::append_attribute(uint8_t attribute, std::string& out) {
  const int fg = attribute & 0x0F;
  const int bg = attribute >> 4;
  const bool fg_changes = fg != current_foreground_;
  const bool bg_changes = bg != current_background_;
  if (!fg_changes && !bg_changes) return;
  out += escape::sgr_begin;
  if (fg_changes) out += foreground_[fg];
  if (fg_changes && bg_changes) out += escape::sgr_separator;
  if (bg_changes) out += background_[bg];
  out += escape::sgr_end;
  current_foreground_ = fg;
  current_background_ = bg;
}

void TerminalEncoder::append_run(const CellBuffer& cells, int y, int x0, int x1, std::string& out) {
  // One move serves the whole run, as the cursor advances with each character. Terminal rows and
  // columns count from 1.
  out += escape::cursor_to_begin;
  append_number(out, layout_.screen_y + y + 1);
  out += escape::cursor_to_separator;
  append_number(out, layout_.screen_x + x0 + 1);
  out += escape::cursor_to_end;
  const uint16_t* row = &cells.cells[(layout_.source_y + y) * cell_columns + layout_.source_x];
  for (int x = x0; x < x1; ++x) {
    append_attribute(static_cast<uint8_t>(row[x] >> 8), out);
    out += cp437_utf8(static_cast<uint8_t>(row[x]));
  }
}

bool TerminalEncoder::append_frame(const CellBuffer& cells, std::string& out) {
  const size_t start = out.size();
  if (synchronized_) out += escape::synchronized_begin;
  const size_t empty_size = out.size();
  for (int y = 0; y < layout_.rows; ++y) {
    const int offset = (layout_.source_y + y) * cell_columns + layout_.source_x;
    const uint16_t* now = &cells.cells[offset];
    const uint16_t* before = &shown_.cells[offset];
    auto changed = [&](int x) { return !shown_valid_ || now[x] != before[x]; };
    int x = 0;
    while (x < layout_.columns) {
      if (!changed(x)) {
        ++x;
        continue;
      }
      const int start = x;
      int end = x + 1;  // one past the last changed cell of the run
      // The gap is measured from the last changed cell and starts afresh at each new one. With
      // changes at 5 and 9, end is 6 and 9 - 6 = 3, so the run becomes 5 to 9; a change at 10
      // instead would start a second run.
      for (int probe = end; probe < layout_.columns && probe - end <= bridged_gap; ++probe) {
        if (changed(probe)) end = probe + 1;
      }
      append_run(cells, y, start, end, out);
      x = end;
    }
  }
  shown_ = cells;
  shown_valid_ = true;
  // No run was added: dropping the synchronized start as well leaves the caller's string as it
  // came in.
  if (out.size() == empty_size) {
    out.resize(start);
    return false;
  }
  // Something else may have shown the cursor since the last frame.
  out += escape::cursor_hide;
  if (synchronized_) out += escape::synchronized_end;
  return true;
}
