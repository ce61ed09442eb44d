// The colour converter's choice of cell for every 6-bit colour: a full block
// in one of the 16 text colours, or a shade character mixing two of them
// 1:3, 1:1 or 3:1. Pure functions of the palette, so the whole table is made
// at build time (tools/colour_table_compiler).
#pragma once

#include <cstdint>

// The console's 16 colours on a 0..63 scale. Entry 8 (dark grey) is 9999 in
// every channel so that it never wins.
struct PaletteEntry {
  int r, g, b;
};
extern const PaletteEntry text_palette[16];

constexpr int colour_table_size = 64 * 64 * 64;

// The cell for one colour, found the plain way: nearest solid colour, then
// every mix of it with each colour, first strictly nearer candidate wins.
uint16_t colour_cell(int r, int g, int b);

// colour_cell for every entry r * 4096 + g * 64 + b, a line of blues at a
// time (some tens of milliseconds instead of seconds).
void compute_colour_table(uint16_t* table);
