// Draws text cells the way a console shows them, with the show's own font
// and palette: 8 x 12 pixels a cell, so 80 x 50 cells make 640 x 600.
#pragma once

#include <cstdint>
#include <vector>

struct Rgb8 {
  uint8_t r, g, b;
};

// The 16 console colours at 8 bits per channel: the 0..63 palette scaled by
// 255 / 63, with colour 8 (a placeholder in the palette) as dark grey 85.
Rgb8 cell_colour(int index);

// cells: columns x rows cells, `cell_pitch` cells from one row to the next
// (80 for the CellBuffer). Returns (columns x 8) x (rows x 12) pixels of
// three bytes, row-major.
std::vector<uint8_t> cells_to_rgb(const uint16_t* cells, int columns, int rows, int cell_pitch);
