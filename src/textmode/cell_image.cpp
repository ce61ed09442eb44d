/*
 * Rasterises text cells into RGB bytes: each cell's low byte picks a glyph, its high byte two
 * colours, and every glyph pixel takes one or the other. Nothing is kept between calls. An empty
 * grid yields an empty vector.
 */
#include "textmode/cell_image.h"

#include <cstddef>

#include "textmode/colour_converter.h"
#include "textmode/glyph_font.h"

Rgb8 cell_colour(int index) {
  index &= 15;
  if (index == 8) return {85, 85, 85};
  const PaletteEntry& p = text_palette[index];
  return {uint8_t(p.r * 255 / 63), uint8_t(p.g * 255 / 63), uint8_t(p.b * 255 / 63)};
}

std::vector<uint8_t> cells_to_rgb(const uint16_t* cells, int columns, int rows, int cell_pitch) {
  if (columns <= 0 || rows <= 0) return {};
  const int width = columns * glyph_width;
  std::vector<uint8_t> rgb(std::size_t(width) * rows * glyph_height * 3);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const uint16_t cell = cells[row * cell_pitch + column];
      const uint8_t* glyph = glyph_font + (cell & 0xFF) * glyph_height;
      // The background bits still sit above the foreground here and cell_colour masks them off:
      // 0x17B1 gives foreground 7, background 1.
      const Rgb8 fg = cell_colour(cell >> 8);
      const Rgb8 bg = cell_colour(cell >> 12);
      for (int y = 0; y < glyph_height; ++y) {
        uint8_t* out = rgb.data() + (std::size_t(row * glyph_height + y) * width + column * glyph_width) * 3;
        for (int x = 0; x < glyph_width; ++x) {
          const Rgb8 c = (glyph[y] >> x) & 1 ? fg : bg;
          out[3 * x] = c.r, out[3 * x + 1] = c.g, out[3 * x + 2] = c.b;
        }
      }
    }
  }
  return rgb;
}
