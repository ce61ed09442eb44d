#include "textmode/mono_table.h"

#include <climits>
#include <cstdint>

#include "textmode/glyph_font.h"

namespace {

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

void compute_mono_table(unsigned options, uint16_t* table) {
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

