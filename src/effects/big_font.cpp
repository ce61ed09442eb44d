#include "effects/big_font.h"

#include <cmath>
#include <cstring>
#include "picture/canvas.h"

uint8_t* bigfont_cells[bigfont_code_count] = {};

namespace {


}  // namespace

// In place, in reading order. Only ink counts as a neighbour, never an
// outline value written earlier in the same pass, so the outline is exactly
// one pixel wide, diagonal corners included.
void bigfont_outline_cell(uint8_t* cell) {
  // The ink as 0 or 1 with an empty border a pixel wide, so that every pixel
  // reads its eight neighbours without a bounds test. Outline values never
  // become ink, so one picture of the ink before the pass is what a reading
  // in order sees throughout.
  constexpr int pw = bigfont_cell_w + 2;
  uint8_t ink[pw * (bigfont_cell_h + 2)] = {};
  for (int y = 0; y < bigfont_cell_h; ++y)
    for (int x = 0; x < bigfont_cell_w; ++x)
      ink[pw * (y + 1) + x + 1] = cell[bigfont_cell_w * y + x] == bigfont_ink;
  for (int y = 0; y < bigfont_cell_h; ++y) {
    for (int x = 0; x < bigfont_cell_w; ++x) {
      uint8_t& v = cell[bigfont_cell_w * y + x];
      if (v == bigfont_ink) continue;
      const uint8_t* w = ink + pw * y + x;  // the 3 x 3 window's top left
      if (w[0] | w[1] | w[2] | w[pw] | w[pw + 2] | w[2 * pw] | w[2 * pw + 1] | w[2 * pw + 2])
        v = bigfont_outline;
    }
  }
}

namespace {

uint32_t add_saturated(uint32_t channel, uint32_t amount) {
  const uint32_t sum = channel + amount;
  return sum > 255 ? 255 : sum;
}

}  // namespace

void bigfont_init() {
  bigfont_free();
  for (int i = 0; i < bigfont_code_count; ++i) {
    uint8_t* cell = new uint8_t[bigfont_cell_w * bigfont_cell_h]();
    for (int r = 0; r < bigfont_image_rows; ++r) {
      const char* row = bigfont_image[4 + r] + 18 * i;
      for (int k = 0; k < 18; ++k) {
        cell[bigfont_cell_w * (r + 1) + k + 1] = row[k] != 'a' ? bigfont_ink : 0;
      }
    }
    bigfont_outline_cell(cell);
    bigfont_cells[i] = cell;
  }
}

void bigfont_free() {
  for (uint8_t*& cell : bigfont_cells) {
    delete[] cell;
    cell = nullptr;
  }
}

void draw_big_glyph(uint32_t* frame, int code, int x, int y) {
  if (code < 32 || code > 255 || x >= frame_width || y >= frame_height || x <= -bigfont_cell_w ||
      y <= -bigfont_cell_h) {
    return;
  }
  const uint8_t* cell = bigfont_cells[code - bigfont_first_code];
  if (!cell) return;  // the font is not built (before init or after free)
  const uint32_t red_tint = static_cast<uint32_t>(((code - 16) / 2) % 64);
  const uint32_t green_tint = 32 + static_cast<uint32_t>((4 * code) % 64);
  const int col0 = x < 0 ? -x : 0;
  const int col1 = x + bigfont_cell_w > frame_width ? frame_width - x : bigfont_cell_w;
  const int row0 = y < 0 ? -y : 0;
  const int row1 = y + bigfont_cell_h > frame_height ? frame_height - y : bigfont_cell_h;
  for (int r = row0; r < row1; ++r) {
    const uint8_t* src = cell + bigfont_cell_w * r;
    uint32_t* dst = frame + (y + r) * frame_width + x;
    for (int c = col0; c < col1; ++c) {
      const uint32_t v = src[c];
      if (v == 0) continue;
      const uint32_t p = dst[c];
      dst[c] = (p & 0xFF000000u) | add_saturated(p & 0xFF, v + red_tint) |
               add_saturated((p >> 8) & 0xFF, v + green_tint) << 8 |
               add_saturated((p >> 16) & 0xFF, v) << 16;
    }
  }
}

void draw_big_text_centred(uint32_t* frame, const char* text, int cx, int cy, int t) {
  const int len = static_cast<int>(std::strlen(text));
  int x = cx - (20 * len) / 2;
  const int y0 = cy - 13;
  for (int i = 0; i < len; ++i) {
    int dy = 0;
    if (t != 0) {
      // One radian of phase per 133 ms; the phase also depends on the
      // glyph's own x and the line's height.
      const float phase = static_cast<float>(t / 10 + y0 + x) * 0.075f;
      dy = static_cast<int>(std::cos(static_cast<double>(phase)) * 5.0);
    }
    draw_big_glyph(frame, static_cast<unsigned char>(text[i]), x, y0 + dy);
    x += 20;
  }
}
