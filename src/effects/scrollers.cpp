#include "effects/scrollers.h"

#include <cmath>

#include "effects/big_font.h"
#include "effects/texts.h"
#include "picture/canvas.h"

uint32_t end_scroller_start = 0;

namespace {

constexpr int band_first_row = 4;
constexpr int band_rows = 28;
// The text and one blank cell after it make the scroller's cycle.
constexpr int scroll_cycle = invitation_text_length + 1;

int wrap(int value, int modulus) {
  const int r = value % modulus;
  return r < 0 ? r + modulus : r;
}

}  // namespace

void top_scroller(uint32_t* frame, int t) {
  // Quarter brightness in all four bytes, then a little blue.
  uint32_t* band = frame + band_first_row * frame_width;
  for (int i = 0; i < band_rows * frame_width; ++i) {
    band[i] = ((band[i] >> 2) & 0x3F3F3F3Fu) + (16u << 16);
  }

  const int y = 8 - static_cast<int>(std::sin(static_cast<double>(static_cast<float>(t) * 0.003f)) * -1.5);
  const int s = t >> 4;  // one pixel per 16 ms
  // Floored, so that a time before the start cannot index before the text.
  const int cell = (s - wrap(s, 20)) / 20;
  int n = wrap(cell, scroll_cycle);
  const int o = wrap(s, 20);
  for (int k = 0; k <= 16; ++k) {
    const int code = n < invitation_text_length ? static_cast<unsigned char>(invitation_text[n]) : 0;
    draw_big_glyph(frame, code, 20 * k - o, y);
    n = n + 1 == scroll_cycle ? 0 : n + 1;
  }
}

void end_scroller(uint32_t* frame, uint32_t now_ms) {
  if (end_scroller_start == 0) end_scroller_start = now_ms;
  const uint32_t e = now_ms - end_scroller_start;
  const int rise = static_cast<int>(e / 15);
  for (int i = 0; i < end_text_lines; ++i) {
    draw_big_text_centred(frame, end_text[i], 160, 228 + 28 * i - rise, static_cast<int>(e));
  }
}

void scrollers_reset() { end_scroller_start = 0; }
