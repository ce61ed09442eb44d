/*
 * Turns pixels into glyph cells by reducing the green channel of each block to four quadrant
 * levels of 0..15 and using them as a 16-bit table index. Every conversion reads through the same
 * table pointer, so build must come first; it selects either the prebuilt table or one computed
 * into storage the converter owns. Smaller blocks have fewer pixels to fill the quadrants with,
 * and a single pixel supplies all four.
 */
#include "textmode/mono_converter.h"

#include <cstdint>

#include "picture/canvas.h"

// The table of build(0xFFFF), the show's, made at build time by
// mono_table_compiler from compute_mono_table.
extern const uint16_t prebuilt_mono_table[mono_table_size];

uint16_t MonoConverter::cell_for_colour(int, int c1, int) {
  // Only the low byte is a grey level; masking keeps any int inside the table.
  const int level = (c1 & 0xFF) >> 4;
  // Multiplying by 0x1111 copies the level into all four quadrant digits: 0xA0 gives level 10 and
  // index 0xAAAA.
  return table[level * 0x1111];
}

void MonoConverter::build(unsigned options) {
  if (options & 2) {  // codes 32..126, whatever the other bits
    table = prebuilt_mono_table;
    return;
  }
  // The buffer is allocated once and overwritten by later builds. It also survives a switch to the
  // prebuilt table, so switching back needs no new allocation.
  if (!owned_) owned_ = std::make_unique<uint16_t[]>(mono_table_size);
  compute_mono_table(options, owned_.get());
  table = owned_.get();
}

namespace {

inline int green(uint32_t pixel) { return int((pixel >> 8) & 0xFF); }

struct Blocks {
  int columns, rows;
};

// Whole blocks only: a width of 10 pixels at size 4 gives 2 columns, and the last 2 pixels are
// left out.
Blocks block_counts(const CellRect* rect, int size) {
  return {(rect->x1 - rect->x0) / size, (rect->y1 - rect->y0) / size};
}

}  // namespace

void MonoConverter::convert_1x1(const uint32_t* pixels, const CellRect* rect, int pitch, int cell_x,
                                int cell_y, uint16_t* cells) {
  const Blocks n = block_counts(rect, 1);
  for (int r = 0; r < n.rows; ++r) {
    const uint32_t* src = pixels + (rect->y0 + r) * pitch + rect->x0;
    uint16_t* dst = cells + (cell_y + r) * cell_columns + cell_x;
    for (int c = 0; c < n.columns; ++c) dst[c] = table[(green(src[c]) >> 4) * 0x1111];
  }
}

void MonoConverter::convert_2x2(const uint32_t* pixels, const CellRect* rect, int pitch, int cell_x,
                                int cell_y, uint16_t* cells) {
  const Blocks n = block_counts(rect, 2);
  for (int r = 0; r < n.rows; ++r) {
    const uint32_t* row0 = pixels + (rect->y0 + 2 * r) * pitch + rect->x0;
    const uint32_t* row1 = row0 + pitch;
    uint16_t* dst = cells + (cell_y + r) * cell_columns + cell_x;
    for (int c = 0; c < n.columns; ++c) {
      const int x = 2 * c;
      // Each pixel is one quadrant. Dropping the low four bits leaves 0..15, one hexadecimal digit
      // of the index, so the digits cannot overlap and the index stays below 65536.
      const int tl = green(row0[x]) >> 4, tr = green(row0[x + 1]) >> 4;
      const int bl = green(row1[x]) >> 4, br = green(row1[x + 1]) >> 4;
      dst[c] = table[tl * 4096 + tr * 256 + bl * 16 + br];
    }
  }
}

void MonoConverter::convert_4x4(const uint32_t* pixels, const CellRect* rect, int pitch, int cell_x,
                                int cell_y, uint16_t* cells) {
  // The top quadrants average block rows 0-1 and the bottom ones rows 1-2;
  // row 1 feeds both and row 3 is never read.
  const Blocks n = block_counts(rect, 4);
  for (int r = 0; r < n.rows; ++r) {
    const uint32_t* row0 = pixels + (rect->y0 + 4 * r) * pitch + rect->x0;
    const uint32_t* row1 = row0 + pitch;
    const uint32_t* row2 = row1 + pitch;
    uint16_t* dst = cells + (cell_y + r) * cell_columns + cell_x;
    for (int c = 0; c < n.columns; ++c) {
      const int x = 4 * c;
      // Sums are kept per row and half so that the middle row can be added to both the top and the
      // bottom quadrants without reading it twice.
      const int left0 = green(row0[x]) + green(row0[x + 1]);
      const int right0 = green(row0[x + 2]) + green(row0[x + 3]);
      const int left1 = green(row1[x]) + green(row1[x + 1]);
      const int right1 = green(row1[x + 2]) + green(row1[x + 3]);
      const int left2 = green(row2[x]) + green(row2[x + 1]);
      const int right2 = green(row2[x + 2]) + green(row2[x + 3]);
      // A quadrant sums four greens, at most 1020. Shifting by 6 divides by 4 for the average and
      // by 16 for the level, so 1020 gives 15 and the index stays in range.
      const int tl = (left0 + left1) >> 6, tr = (right0 + right1) >> 6;
      const int bl = (left1 + left2) >> 6, br = (right1 + right2) >> 6;
      dst[c] = table[tl * 4096 + tr * 256 + bl * 16 + br];
    }
  }
}
