// font_sheet OUT.png [SCALE]: draws the 256 glyphs of the show's font as a
// 16 x 16 sheet, each pixel SCALE x SCALE (default 4), glyphs one unscaled
// gap apart, light grey on black with a dark grid between glyphs.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/png_writer.h"
#include "textmode/glyph_font.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: font_sheet OUT.png [SCALE]\n");
    return 2;
  }
  const int scale = argc == 3 ? std::atoi(argv[2]) : 4;
  if (scale < 1 || scale > 16) {
    std::fprintf(stderr, "font_sheet: scale must be 1..16\n");
    return 2;
  }
  const int gap = 2;
  const int step_x = glyph_width * scale + gap;
  const int step_y = glyph_height * scale + gap;
  const int width = 16 * step_x + gap;
  const int height = 16 * step_y + gap;
  std::vector<uint8_t> rgb(size_t(width) * height * 3, 60);
  for (int code = 0; code < 256; ++code) {
    const int ox = gap + (code % 16) * step_x;
    const int oy = gap + (code / 16) * step_y;
    for (int y = 0; y < glyph_height * scale; ++y) {
      const uint8_t row = glyph_font[code * glyph_height + y / scale];
      for (int x = 0; x < glyph_width * scale; ++x) {
        const uint8_t v = (row >> (x / scale)) & 1 ? 230 : 0;
        uint8_t* p = &rgb[(size_t(oy + y) * width + ox + x) * 3];
        p[0] = p[1] = p[2] = v;
      }
    }
  }
  if (!write_png_rgb(argv[1], width, height, rgb)) {
    std::fprintf(stderr, "font_sheet: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
