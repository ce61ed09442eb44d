#include "textmode/mono_converter.h"

#include <cstdint>

#include "textmode/glyph_font.h"
#include "picture/canvas.h"

namespace {

constexpr int table_size = 65536;

// Coverage of one quadrant (4 pixels x 6 rows) of glyph `code`: set pixels
// x 16 / 24, truncated, so 0..16 with a full quadrant at 16.
int quadrant_coverage(int code, int row0, int bit0) {
  int set = 0;
  for (int row = row0; row < row0 + 6; ++row) {
    const unsigned bits = (glyph_font[code * glyph_height + row] >> bit0) & 0x0F;
    set += __builtin_popcount(bits);
  }
  return set * 16 / 24;
}

int abs_diff(int a, int b) { return a > b ? a - b : b - a; }

}  // namespace

MonoConverter::~MonoConverter() { delete[] table; }

uint16_t MonoConverter::cell_for_colour(int, int c1, int) {
  // Only the low byte is a grey level; masking keeps any int inside the table.
  const int level = (c1 & 0xFF) >> 4;
  return table[level * 0x1111];
}

void MonoConverter::build(unsigned options) {
  options &= 0xFF;
  int first = 0;
  int last = 255;
  if (options & 3) first = 32;
  if (options & 2) last = 126;
  const int count = last - first + 1;

  // Every candidate's distance is packed with its rank, distance << 8 |
  // rank, so one minimum picks the smallest distance and, among equal ones,
  // the lowest code. A distance is at most 4 x 16 = 64, so keys stay below
  // 2^15 and fit a signed 16-bit lane. The innermost loop runs over the 16
  // bottom-right levels at once, which the compiler turns into vector minima.
  int cover[256][4];
  int16_t br_term[256][16];
  for (int k = 0; k < count; ++k) {
    const int code = first + k;
    cover[k][0] = quadrant_coverage(code, 0, 0);
    cover[k][1] = quadrant_coverage(code, 0, 4);
    cover[k][2] = quadrant_coverage(code, 6, 0);
    cover[k][3] = quadrant_coverage(code, 6, 4);
    for (int br = 0; br < 16; ++br) br_term[k][br] = int16_t(abs_diff(cover[k][3], br) << 8);
  }

  delete[] table;
  table = new uint16_t[table_size];

  for (int tl = 0; tl < 16; ++tl) {
    for (int tr = 0; tr < 16; ++tr) {
      for (int bl = 0; bl < 16; ++bl) {
        int16_t best[16];
        for (int16_t& b : best) b = INT16_MAX;
        for (int k = 0; k < count; ++k) {
          const int partial =
              abs_diff(cover[k][0], tl) + abs_diff(cover[k][1], tr) + abs_diff(cover[k][2], bl);
          const int16_t base = int16_t(partial << 8 | k);
          for (int br = 0; br < 16; ++br) {
            const int16_t key = int16_t(base + br_term[k][br]);
            best[br] = key < best[br] ? key : best[br];
          }
        }
        uint16_t* out = table + tl * 4096 + tr * 256 + bl * 16;
        for (int br = 0; br < 16; ++br) out[br] = uint16_t(0x0700 + first + (best[br] & 0xFF));
      }
    }
  }
}

namespace {

inline int green(uint32_t pixel) { return int((pixel >> 8) & 0xFF); }

struct Blocks {
  int columns, rows;
};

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
      const int left0 = green(row0[x]) + green(row0[x + 1]);
      const int right0 = green(row0[x + 2]) + green(row0[x + 3]);
      const int left1 = green(row1[x]) + green(row1[x + 1]);
      const int right1 = green(row1[x + 2]) + green(row1[x + 3]);
      const int left2 = green(row2[x]) + green(row2[x + 1]);
      const int right2 = green(row2[x + 2]) + green(row2[x + 3]);
      const int tl = (left0 + left1) >> 6, tr = (right0 + right1) >> 6;
      const int bl = (left1 + left2) >> 6, br = (right1 + right2) >> 6;
      dst[c] = table[tl * 4096 + tr * 256 + bl * 16 + br];
    }
  }
}
