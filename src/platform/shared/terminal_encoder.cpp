/*
 * Builds the byte stream that brings a terminal from the last picture to the next. The encoder
 * mirrors what the terminal holds: the cells last sent and the colours last set. append_frame
 * compares against that mirror and picks, gap by gap, between a cursor move and rewriting
 * unchanged cells, priced with the same colour rules append_attribute writes by. The mirror is
 * right only if the appended bytes reach the terminal complete and in order; a new size or a clear
 * marks its cells stale.
 */
#include "platform/shared/terminal_encoder.h"

#include <algorithm>

#include "platform/shared/cp437.h"
#include "platform/shared/escape_codes.h"

namespace {

// Unchanged cells between two changed ones are rewritten when that costs
// fewer bytes than a cursor move to the next changed cell. Every rewritten
// cell costs at least a byte and a move at most 9, so longer gaps are never
// worth a look.
constexpr int longest_bridge = 9;

void append_number(std::string& out, int value) { out += std::to_string(value); }

int digits(int value) { return value >= 100 ? 3 : value >= 10 ? 2 : 1; }

}  // namespace

// Each axis is placed on its own. With an 80-column picture, 100 columns give screen 10, source 0,
// shown 80; 60 columns give screen 0, source 10, shown 60. A negative size counts as zero, so
// nothing is shown.
PictureLayout layout_for(int terminal_columns, int terminal_rows) {
  PictureLayout layout{};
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
  // Only the parameters are stored, without the sequence around them, so that append_attribute can
  // join a foreground and a background in one SGR.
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
        // The terminal's own shades are used here, not `colours`. Console colour 12 has low bits
        // 4, which become ANSI 1, and bit 3 selects the bright base.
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
  // The same picture cell may now belong at another screen position, so comparing with the old
  // cells would leave wrong ones standing.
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
  // The reset left the foreground at the terminal's default, which is none of the 16, so the next
  // attribute must set it; the background is known to be colour 0.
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

void TerminalEncoder::append_attribute(uint8_t attribute, std::string& out) {
  const int fg = attribute & 0x0F;
  // All four upper bits count as background, so 0x9F is colour 15 on background 9, with no blink
  // bit.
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

// Must count exactly what append_attribute would write, including the separator when both colours
// change. The colours are passed in so that bridge_is_cheaper can try a run without touching the
// current ones.
int TerminalEncoder::attribute_cost(uint8_t attribute, int foreground, int background) const {
  const int fg = attribute & 0x0F, bg = attribute >> 4;
  const bool fg_changes = fg != foreground, bg_changes = bg != background;
  if (!fg_changes && !bg_changes) return 0;
  return static_cast<int>(escape::sgr_begin.size() + escape::sgr_end.size()) +
         (fg_changes ? static_cast<int>(foreground_[fg].size()) : 0) +
         (bg_changes ? static_cast<int>(background_[bg].size()) : 0) + (fg_changes && bg_changes ? 1 : 0);
}

void TerminalEncoder::append_move(int y, int x, std::string& out) {
  out += escape::cursor_to_begin;
  append_number(out, layout_.screen_y + y + 1);
  out += escape::cursor_to_separator;
  append_number(out, layout_.screen_x + x + 1);
  out += escape::cursor_to_end;
}

// The glyph at `to` is written either way and is left out of both sums, but its colours count in
// both, as they may cost more or less after the bridged cells. Equal cost favours the bridge.
bool TerminalEncoder::bridge_is_cheaper(const uint16_t* row, int y, int from, int to) const {
  const int move = static_cast<int>(escape::cursor_to_begin.size() + escape::cursor_to_separator.size() +
                                    escape::cursor_to_end.size()) +
                   digits(layout_.screen_y + y + 1) + digits(layout_.screen_x + to + 1) +
                   attribute_cost(static_cast<uint8_t>(row[to] >> 8), current_foreground_, current_background_);
  int fg = current_foreground_, bg = current_background_;
  int bridge = 0;
  // Stops as soon as the bridge has become dearer than the move.
  for (int x = from; x <= to && bridge <= move; ++x) {
    const uint8_t attribute = static_cast<uint8_t>(row[x] >> 8);
    bridge += attribute_cost(attribute, fg, bg);
    fg = attribute & 0x0F, bg = attribute >> 4;
    if (x < to) bridge += static_cast<int>(cp437_utf8(static_cast<uint8_t>(row[x])).size());
  }
  return bridge <= move;
}

bool TerminalEncoder::append_frame(const CellBuffer& cells, std::string& out) {
  const size_t start = out.size();
  if (synchronized_) out += escape::synchronized_begin;
  const size_t empty_size = out.size();
  for (int y = 0; y < layout_.rows; ++y) {
    const int offset = (layout_.source_y + y) * cell_columns + layout_.source_x;
    const uint16_t* now = &cells.cells[offset];
    const uint16_t* before = &shown_.cells[offset];
    // Forgotten at each row, so a row's first change always gets an absolute move and nothing
    // depends on how the terminal wraps at the right edge.
    int cursor = -1;  // picture column the cursor stands at in this row, if known
    for (int x = 0; x < layout_.columns; ++x) {
      if (shown_valid_ && now[x] == before[x]) continue;
      // Right after a written cell the cursor already stands at x and no move is needed.
      const bool bridge =
          x == cursor || (cursor >= 0 && x - cursor <= longest_bridge && bridge_is_cheaper(now, y, cursor, x));
      if (!bridge) cursor = x, append_move(y, x, out);
      // Writes the bridged cells and then x itself; after a move this is x alone. The cursor ends
      // at x + 1.
      for (; cursor <= x; ++cursor) {
        append_attribute(static_cast<uint8_t>(now[cursor] >> 8), out);
        out += cp437_utf8(static_cast<uint8_t>(now[cursor]));
      }
    }
  }
  shown_ = cells;
  shown_valid_ = true;
  if (out.size() == empty_size) {
    // Takes back the opening mark only; whatever the caller already had in `out` stays.
    out.resize(start);
    return false;
  }
  // Something else may have shown the cursor since the last frame.
  out += escape::cursor_hide;
  if (synchronized_) out += escape::synchronized_end;
  return true;
}
