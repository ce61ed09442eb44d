// Turns a rectangle of 32-bit pixels into text cells. Two implementations:
// by shape (MonoConverter) and by colour (ColorConverter).
#pragma once

#include <cstdint>

#include "picture/canvas.h"

class TextModeConverter {
 public:
  // The cell for one colour given as three channel values; what the values
  // mean is the converter's.
  virtual uint16_t cell_for_colour(int c0, int c1, int c2) = 0;
  // (Re)builds the converter's lookup table.
  virtual void build(unsigned options) = 0;
  // One, 2 x 2 or 4 x 4 pixels per cell. pixel (x, y) is pixels[y * pitch + x];
  // block (c, r) of the rectangle goes to cells[(cell_y + r) * 80 + cell_x + c].
  virtual void convert_1x1(const uint32_t* pixels, const CellRect* rect, int pitch, int cell_x,
                           int cell_y, uint16_t* cells) = 0;
  virtual void convert_2x2(const uint32_t* pixels, const CellRect* rect, int pitch, int cell_x,
                           int cell_y, uint16_t* cells) = 0;
  virtual void convert_4x4(const uint32_t* pixels, const CellRect* rect, int pitch, int cell_x,
                           int cell_y, uint16_t* cells) = 0;
  virtual ~TextModeConverter() = default;
};
