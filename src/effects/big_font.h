// The big 18 x 24 font with a one-pixel outline, added onto the frame with
// saturation and tinted by the character code.
#pragma once

#include <cstdint>

// The two-colour image the cells are built from: four colour strings ("a"
// background, "b" ink), then 24 rows of 224 x 18 characters; code c owns
// columns 18 (c - 32) .. 18 (c - 32) + 17. Anything but 'a' is ink.
constexpr int bigfont_image_rows = 24;
constexpr int bigfont_image_width = 224 * 18;
extern const char* const bigfont_image[4 + bigfont_image_rows];

constexpr int bigfont_first_code = 32;
constexpr int bigfont_code_count = 224;  // codes 32..255
constexpr int bigfont_cell_w = 20;
constexpr int bigfont_cell_h = 26;
constexpr uint8_t bigfont_ink = 80;
constexpr uint8_t bigfont_outline = 32;

// One 20 x 26 cell per code (byte 20 row + column): 0 transparent, 80 ink,
// 32 outline. Image pixel (k, r) lands at (k + 1, r + 1), leaving a border
// for the outline. Null outside bigfont_init .. bigfont_free.
extern uint8_t* bigfont_cells[bigfont_code_count];

void bigfont_init();
// The outline pass over one cell, in place: every non-ink byte with an ink
// byte among its eight neighbours becomes outline. Outline written earlier
// in the pass is not ink.
void bigfont_outline_cell(uint8_t* cell);
void bigfont_free();

// Adds the cell of `code` with its top-left corner at (x, y) of the
// 320 x 200 frame, clipped.
void draw_big_glyph(uint32_t* frame, int code, int x, int y);
// Draws `text` centred on cx, glyph tops near cy - 13; a non-zero t (ms)
// bobs every glyph on a travelling cosine wave.
void draw_big_text_centred(uint32_t* frame, const char* text, int cx, int cy, int t);
