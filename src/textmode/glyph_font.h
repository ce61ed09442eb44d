// The 8 x 12 code page 437 raster font, compiled at build time from
// assets/font/cp437_8x12.txt. Glyph k is bytes 12k..12k+11, one byte per
// pixel row from the top; in a row byte bit 0 is the leftmost pixel.
#pragma once

#include <cstdint>

constexpr int glyph_width = 8;
constexpr int glyph_height = 12;

extern const uint8_t glyph_font[256 * glyph_height];
