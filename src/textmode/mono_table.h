// The mono converter's choice of glyph for every four quadrant levels: the
// candidate glyph (codes 0..255, 32..255 or 32..126 by the options) whose
// quadrant coverage is nearest, the lowest code among equals. A function of
// the font alone, so the show's table is made at build time
// (mono_table_compiler).
#pragma once

#include <cstdint>

constexpr int mono_table_size = 65536;

// Options as MonoConverter::build takes them: bit 0 or 1 starts at code 32,
// bit 1 ends at 126.
void compute_mono_table(unsigned options, uint16_t* table);
