#include "textmode/colour_table.h"

#include <climits>
#include <cstdint>

const PaletteEntry text_palette[16] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},         {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {9999, 9999, 9999},         {21, 21, 63}, {21, 63, 21},
    {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};

namespace {

constexpr uint16_t full_block = 219;
constexpr uint16_t light_shade = 176;
constexpr uint16_t medium_shade = 177;
constexpr uint16_t dark_shade = 178;

int square(int v) { return v * v; }

int distance(int r, int g, int b, const PaletteEntry& p) {
  return square(r - p.r) + square(g - p.g) + square(b - p.b);
}

// The three mixes of the nearest solid colour d with colour j, in the order
// they compete. Each quarter term truncates on its own, so mixing a colour
// with itself may land one step off it.
struct Mix {
  PaletteEntry colour;
  uint16_t cell;
};

void mixes_of(int d, int j, Mix out[3]) {
  const PaletteEntry& pd = text_palette[d];
  const PaletteEntry& pj = text_palette[j];
  // The higher colour number goes in front, so the light shade always shows
  // the minority colour in the foreground.
  const int attribute = j > d ? 16 * d + j : 16 * j + d;
  out[0] = {{(pj.r + pd.r) / 2, (pj.g + pd.g) / 2, (pj.b + pd.b) / 2},
            uint16_t(attribute * 256 + medium_shade)};
  out[1] = {{3 * pj.r / 4 + pd.r / 4, 3 * pj.g / 4 + pd.g / 4, 3 * pj.b / 4 + pd.b / 4},
            uint16_t(attribute * 256 + (j > d ? dark_shade : light_shade))};
  out[2] = {{pj.r / 4 + 3 * pd.r / 4, pj.g / 4 + 3 * pd.g / 4, pj.b / 4 + 3 * pd.b / 4},
            uint16_t(attribute * 256 + (d > j ? dark_shade : light_shade))};
}

}  // namespace

uint16_t colour_cell(int r, int g, int b) {
  int best = 2147483647;
  int d = 0;
  uint16_t cell = 0;
  for (int i = 0; i < 16; ++i) {
    const int dist = distance(r, g, b, text_palette[i]);
    if (dist < best) {
      best = dist;
      d = i;
      cell = uint16_t(i * 256 + full_block);
    }
  }
  for (int j = 0; j < 16; ++j) {
    Mix mix[3];
    mixes_of(d, j, mix);
    for (const Mix& m : mix) {
      const int dist = distance(r, g, b, m.colour);
      if (dist < best) {
        best = dist;
        cell = m.cell;
      }
    }
  }
  return cell;
}

namespace {

// The fast build gives exactly the table of cell_for_colour per entry (a
// test compares all 262144). It walks one (r, g) line of 64 blues at a time,
// so the inner loops run over b and vectorise. A candidate's rank is packed
// under its distance, so one minimum finds the smallest distance and, among
// equal ones, the earliest candidate, as the strict comparison does.
//
// Candidates that cannot win anywhere on the line are skipped before the
// inner loop: a colour whose red-green part alone exceeds what some other
// colour reaches at its worst blue, and a mix whose nearest possible
// distance is no better than the solid colour's worst on the stretch where
// that solid is the nearest. Colour 8 and every mix with it go this way.
// The clamp at 16383 only guards the packing: survivors are never farther
// than 3 x 63 x 63 + 63 x 63.
constexpr int mix_candidates = 1 + 16 * 3;  // the solid d itself, then the mixes in order
constexpr int clamp_distance = 16383;

struct CandidateSet {
  int r[mix_candidates], g[mix_candidates], b[mix_candidates];
  uint16_t cell[mix_candidates];
};

inline int clamped(int dist) { return dist < clamp_distance ? dist : clamp_distance; }

// Smallest (b - centre)^2 over b in lo..hi.
inline int nearest_square(int centre, int lo, int hi) {
  if (centre < lo) return square(lo - centre);
  if (centre > hi) return square(centre - hi);
  return 0;
}

}  // namespace

void compute_colour_table(uint16_t* table) {

  CandidateSet sets[16];
  for (int d = 0; d < 16; ++d) {
    CandidateSet& set = sets[d];
    const PaletteEntry& pd = text_palette[d];
    set.r[0] = pd.r, set.g[0] = pd.g, set.b[0] = pd.b;
    set.cell[0] = uint16_t(d * 256 + full_block);
    for (int j = 0; j < 16; ++j) {
      Mix mix[3];
      mixes_of(d, j, mix);
      for (int m = 0; m < 3; ++m) {
        const int c = 1 + 3 * j + m;
        set.r[c] = mix[m].colour.r, set.g[c] = mix[m].colour.g, set.b[c] = mix[m].colour.b;
        set.cell[c] = mix[m].cell;
      }
    }
  }

  int solid_key[64];
  int mix_key[64];
  for (int r = 0; r < 64; ++r) {
    for (int g = 0; g < 64; ++g) {
      // Nearest solid colour for every blue of the line.
      int rg[16];
      int bound = INT32_MAX;
      for (int i = 0; i < 16; ++i) {
        const PaletteEntry& p = text_palette[i];
        rg[i] = square(r - p.r) + square(g - p.g);
        const int worst = rg[i] + (p.b < 32 ? square(63 - p.b) : square(p.b));
        bound = worst < bound ? worst : bound;
      }
      for (int b = 0; b < 64; ++b) solid_key[b] = INT32_MAX;
      for (int i = 0; i < 16; ++i) {
        if (rg[i] > bound) continue;
        const int rgi = rg[i];
        const int pb = text_palette[i].b;
        for (int b = 0; b < 64; ++b) {
          const int key = clamped(rgi + square(b - pb)) << 4 | i;
          solid_key[b] = key < solid_key[b] ? key : solid_key[b];
        }
      }

      // Each nearest solid holds a stretch of blues; find each stretch's
      // ends and its worst solid distance.
      int lo[16], hi[16], worst[16];
      unsigned present = 0;
      for (int b = 0; b < 64; ++b) {
        const int d = solid_key[b] & 15;
        const int dist = solid_key[b] >> 4;
        if (!(present & (1u << d))) {
          present |= 1u << d;
          lo[d] = b, worst[d] = dist;
        }
        hi[d] = b;
        worst[d] = dist > worst[d] ? dist : worst[d];
      }

      uint16_t* line = table + r * 4096 + g * 64;
      while (present) {
        const int d = __builtin_ctz(present);
        present &= present - 1;
        const CandidateSet& set = sets[d];
        for (int b = 0; b < 64; ++b) mix_key[b] = solid_key[b] >> 4 << 6;  // the solid, rank 0
        for (int c = 1; c < mix_candidates; ++c) {
          const int rgc = square(r - set.r[c]) + square(g - set.g[c]);
          const int cb = set.b[c];
          if (rgc + nearest_square(cb, lo[d], hi[d]) >= worst[d]) continue;
          for (int b = 0; b < 64; ++b) {
            const int key = clamped(rgc + square(b - cb)) << 6 | c;
            mix_key[b] = key < mix_key[b] ? key : mix_key[b];
          }
        }
        for (int b = lo[d]; b <= hi[d]; ++b) {
          if ((solid_key[b] & 15) == d) line[b] = set.cell[mix_key[b] & 63];
        }
      }
    }
  }
}

