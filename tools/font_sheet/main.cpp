// font_sheet OUT.png [SCALE]: draws the 256 glyphs of the show's font as a
// 16 x 16 sheet, each pixel SCALE x SCALE (default 4), glyphs one unscaled
// gap apart, light grey on black with a dark grid between glyphs.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "files/png_writer.h"
#include "textmode/glyph_font.h"

namespace {

const ToolCommandLine tool{"font_sheet",
                           "usage: font_sheet OUT.png [SCALE]\n"
                           "\n"
                           "Draws the 256 glyphs of the show's 8 x 12 font as a 16 x 16 sheet into\n"
                           "OUT.png, each font pixel SCALE x SCALE pixels (1 to 16, default 4).\n"
                           "\n"
                           "  -h, --help      show this help and exit\n"
                           "  -V, --version   show the version and exit\n"
                           "\n"
                           "Exit status: 0 when OUT.png was written, 1 when it could not be written,\n"
                           "2 for a usage error.\n"};

}  // namespace

int main(int argc, char** argv) {
  // The list holds only its all-zero end entry, so just help and version are accepted and the
  // callback has nothing to handle.
  const option own[] = {{}};
  int status = parse_options(tool, argc, argv, own, "", [](int, const char*) { return -1; });
  // A negative status means go on. The operands can be counted only after parse_options, which
  // leaves optind at the first of them.
  if (status < 0) status = check_operands(tool, argc, argv, {"OUT.png"}, 2);
  if (status >= 0) return status;
  const char* out_path = argv[optind];
  // Keeps 4 when SCALE is absent; otherwise parse_integer holds it to 1..16, so the cast to int
  // loses nothing.
  long scale_given = 4;
  if (optind + 1 < argc) {
    status = parse_integer(tool, "SCALE", argv[optind + 1], 1, 16, scale_given);
    if (status >= 0) return status;
  }
  const int scale = static_cast<int>(scale_given);
  const int gap = 2;
  const int step_x = glyph_width * scale + gap;
  const int step_y = glyph_height * scale + gap;
  // The extra gap closes the right and bottom edges. An 8 x 12 glyph at scale 4 gives steps of 34
  // and 50, and a sheet of 546 x 802.
  const int width = 16 * step_x + gap;
  const int height = 16 * step_y + gap;
  // The fill value 60 is the grid colour: the loops below write only glyph cells, so the gaps keep
  // it.
  std::vector<uint8_t> rgb(size_t(width) * height * 3, 60);
  for (int code = 0; code < 256; ++code) {
    // With those steps, code 65 lands in column 1, row 4, at x 36, y 202.
    const int ox = gap + (code % 16) * step_x;
    const int oy = gap + (code / 16) * step_y;
    for (int y = 0; y < glyph_height * scale; ++y) {
      const uint8_t row = glyph_font[code * glyph_height + y / scale];
      for (int x = 0; x < glyph_width * scale; ++x) {
        // Bit 0 is the leftmost pixel. Dividing by scale repeats each bit: at scale 4, x 0 to 3
        // all read bit 0.
        const uint8_t v = (row >> (x / scale)) & 1 ? 230 : 0;
        uint8_t* p = &rgb[(size_t(oy + y) * width + ox + x) * 3];
        p[0] = p[1] = p[2] = v;
      }
    }
  }
  if (!write_png_rgb(out_path, width, height, rgb)) {
    std::fprintf(stderr, "font_sheet: cannot write %s\n", out_path);
    return 1;
  }
  return 0;
}
