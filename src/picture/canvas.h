// The two picture buffers every frame passes through: the 320 x 200 pixel
// canvas the effects draw into, and the 80 x 50 text cells the converters
// fill and the presenter shows.
#pragma once

#include <cstdint>

constexpr int frame_width = 320;
constexpr int frame_height = 200;
constexpr int frame_pixels = frame_width * frame_height;

// Pixel: byte 0 red, byte 1 green, byte 2 blue, byte 3 no colour meaning;
// as an integer a colour is R + 256 G + 65536 B. Rows are 320 pixels apart.
struct FrameBuffer {
  uint32_t pixels[frame_pixels];
};

constexpr int cell_columns = 80;
constexpr int cell_rows = 50;
constexpr int cell_count = cell_columns * cell_rows;

// Cell: low byte the code page 437 character, high byte the attribute
// (bits 0-3 foreground, 4-7 background; colour bit 0 blue, 1 green, 2 red,
// 3 intensity). Rows are 80 cells apart.
struct CellBuffer {
  uint16_t cells[cell_count];
};

// A rectangle of source pixels; x1 and y1 are exclusive.
struct CellRect {
  int x0, y0, x1, y1;
};

// The single static instances of the running show (zero at start).
extern FrameBuffer frame_buffer;
extern CellBuffer cell_buffer;
