/*
 * Keeps an RGBA copy of the text picture and hands the page the part that changed. present_cells
 * compares each cell with the one last drawn, has draw_cell repaint those that differ, and passes
 * on one rectangle enclosing them. The pixels and the remembered cells are updated together, so a
 * skipped cell is already right in the picture.
 */
#include "platform/web/web_presenter.h"

#include "platform/shared/monotonic_clock.h"
#include "platform/web/page_calls.h"
#include "textmode/cell_image.h"
#include "textmode/glyph_font.h"

namespace {

constexpr int picture_width = cell_columns * glyph_width;
constexpr int picture_height = cell_rows * glyph_height;

struct Rgba {
  uint8_t bytes[4];
};

Rgba colour_of(int index) {
  const Rgb8 c = cell_colour(index);
  return Rgba{{c.r, c.g, c.b, 255}};
}

void draw_cell(uint8_t* picture, int column, int row, uint16_t cell) {
  const uint8_t* glyph = glyph_font + (cell & 0xFF) * glyph_height;
  const Rgba fg = colour_of(cell >> 8);
  const Rgba bg = colour_of(cell >> 12);
  for (int y = 0; y < glyph_height; ++y) {
    // Four bytes a pixel: with 8 x 12 glyphs, column 2 of row 1 starts at pixel (16, 12), byte (12
    // * 640 + 16) * 4 = 30784.
    uint8_t* out = picture + (static_cast<size_t>(row * glyph_height + y) * picture_width + column * glyph_width) * 4;
    for (int x = 0; x < glyph_width; ++x) {
      // The lowest bit of a glyph row is its leftmost pixel.
      const Rgba& c = (glyph[y] >> x) & 1 ? fg : bg;
      out[4 * x] = c.bytes[0], out[4 * x + 1] = c.bytes[1], out[4 * x + 2] = c.bytes[2], out[4 * x + 3] = 255;
    }
  }
}

}  // namespace

WebPresenter::WebPresenter() : rgba_(static_cast<size_t>(picture_width) * picture_height * 4, 0) {}

void WebPresenter::console_setup() {
  // The terminal presenter seeds the show's generator here with the clock;
  // the same call keeps the sequence the effects see.
  char title[81];
  build_random_title(title, monotonic_clock().tick_ms());
  console_set_title(startup_title);
}

bool WebPresenter::console_set_title(const char* text) {
  qelv4_page_title(text);
  return true;
}

void WebPresenter::present_cells(const CellBuffer& cells) {
  // Only the cells that changed are drawn, and only the rows and columns
  // around them are copied: most frames change a part of the picture.
  int first_row = cell_rows, last_row = -1, first_column = cell_columns, last_column = -1;
  for (int row = 0; row < cell_rows; ++row) {
    for (int column = 0; column < cell_columns; ++column) {
      const int at = row * cell_columns + column;
      const uint16_t cell = cells.cells[at];
      // The first frame draws every cell, even those equal to the zeroed buffer, since the pixels
      // start out transparent.
      if (frames_ > 0 && cell == shown_.cells[at]) continue;
      shown_.cells[at] = cell;
      draw_cell(rgba_.data(), column, row, cell);
      if (row < first_row) first_row = row;
      // Rows are visited in rising order, so the latest is the largest; columns start over in each
      // row and need both comparisons.
      last_row = row;
      if (column < first_column) first_column = column;
      if (column > last_column) last_column = column;
    }
  }
  ++frames_;
  if (last_row < 0) {
    qelv4_page_draw(rgba_.data(), 0, 0, 0, 0, &frame_being_made);
    return;
  }
  // Changes at column 3, row 2 and column 10, row 5 give x 24, y 24, width 64, height 48.
  qelv4_page_draw(rgba_.data(), first_column * glyph_width, first_row * glyph_height,
                  (last_column - first_column + 1) * glyph_width, (last_row - first_row + 1) * glyph_height,
                  &frame_being_made);
}
