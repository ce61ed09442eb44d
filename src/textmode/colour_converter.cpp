/*
 * Turns pixel blocks into text cells by averaging each colour channel over the block and looking
 * the result up in a prebuilt table of 6-bit colours. build must run before the convert methods,
 * which read through the table pointer it sets; cell_for_colour searches directly and needs no
 * table. Red is the lowest byte of a pixel, and the top byte is ignored.
 */
#include "textmode/colour_converter.h"

#include <cstdint>

#include "picture/canvas.h"

// Made at build time by colour_table_compiler from compute_colour_table, so
// that start-up pays nothing for it; 512 KiB of read-only data, paged in as
// colours are met.
extern const uint16_t prebuilt_colour_table[colour_table_size];

uint16_t ColorConverter::cell_for_colour(int r, int g, int b) { return colour_cell(r, g, b); }

// Only a pointer is set, whatever the options, so calling it again changes nothing.
void ColorConverter::build(unsigned) { table = prebuilt_colour_table; }

namespace {

inline uint16_t lookup(const uint16_t* table, uint32_t red, uint32_t green, uint32_t blue) {
  // Inputs must be at most 255 to stay inside the table; 255, 128, 0 become 63, 32, 0 and index
  // 260096.
  return table[(red >> 2) * 4096 + (green >> 2) * 64 + (blue >> 2)];
}

}  // namespace

void ColorConverter::convert_1x1(const uint32_t* pixels, const CellRect* rect, int pitch, int cell_x,
                                 int cell_y, uint16_t* cells) {
  const int columns = rect->x1 - rect->x0;
  const int rows = rect->y1 - rect->y0;
  for (int r = 0; r < rows; ++r) {
    const uint32_t* src = pixels + (rect->y0 + r) * pitch + rect->x0;
    uint16_t* dst = cells + (cell_y + r) * cell_columns + cell_x;
    for (int c = 0; c < columns; ++c) {
      const uint32_t p = src[c];
      dst[c] = lookup(table, p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF);
    }
  }
}

// Red and blue are summed in one word (bytes 0 and 2) and green in another:
// 16 channel values of at most 255 fit in 12 bits, so nothing carries across.
void ColorConverter::convert_2x2(const uint32_t* pixels, const CellRect* rect, int pitch, int cell_x,
                                 int cell_y, uint16_t* cells) {
  // The division drops an odd last column: 7 pixels give 3 cells.
  const int columns = (rect->x1 - rect->x0) / 2;
  const int rows = (rect->y1 - rect->y0) / 2;
  for (int r = 0; r < rows; ++r) {
    const uint32_t* row0 = pixels + (rect->y0 + 2 * r) * pitch + rect->x0;
    const uint32_t* row1 = row0 + pitch;
    uint16_t* dst = cells + (cell_y + r) * cell_columns + cell_x;
    for (int c = 0; c < columns; ++c) {
      const int x = 2 * c;
      const uint32_t a = row0[x], b = row0[x + 1], c2 = row1[x], d = row1[x + 1];
      const uint32_t rb = (a & 0x00FF00FF) + (b & 0x00FF00FF) + (c2 & 0x00FF00FF) + (d & 0x00FF00FF);
      const uint32_t gs = (a & 0x0000FF00) + (b & 0x0000FF00) + (c2 & 0x0000FF00) + (d & 0x0000FF00);
      // Each shift divides by 4 and also removes the channel's offset, 8 bits for green and 16 for
      // blue; reds 10, 20, 30, 41 sum to 101 and average 25.
      dst[c] = lookup(table, (rb & 0xFFFF) >> 2, gs >> 10, rb >> 18);
    }
  }
}

void ColorConverter::convert_4x4(const uint32_t* pixels, const CellRect* rect, int pitch, int cell_x,
                                 int cell_y, uint16_t* cells) {
  const int columns = (rect->x1 - rect->x0) / 4;
  const int rows = (rect->y1 - rect->y0) / 4;
  for (int r = 0; r < rows; ++r) {
    const uint32_t* row0 = pixels + (rect->y0 + 4 * r) * pitch + rect->x0;
    uint16_t* dst = cells + (cell_y + r) * cell_columns + cell_x;
    for (int c = 0; c < columns; ++c) {
      const uint32_t* block = row0 + 4 * c;
      uint32_t rb = 0, gs = 0;
      for (int y = 0; y < 4; ++y) {
        const uint32_t* p = block + y * pitch;
        rb += (p[0] & 0x00FF00FF) + (p[1] & 0x00FF00FF) + (p[2] & 0x00FF00FF) + (p[3] & 0x00FF00FF);
        gs += (p[0] & 0x0000FF00) + (p[1] & 0x0000FF00) + (p[2] & 0x0000FF00) + (p[3] & 0x0000FF00);
      }
      // Dividing by 16 takes 4 bits on top of each offset; the largest blue sum, 4080 << 16, still
      // fits 32 bits.
      dst[c] = lookup(table, (rb & 0xFFFF) >> 4, gs >> 12, rb >> 20);
    }
  }
}
