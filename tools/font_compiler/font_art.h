// Reads the glyph font's text art: one block per glyph, a header line with
// the code in hex and a name ("0x41 A"), then 12 rows of 8 characters, '.'
// for an unset and '#' for a set pixel, leftmost pixel first. Blank lines
// and lines starting with "//" between blocks are ignored. Every code
// 0..255 appears exactly once, in any order.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct FontArt {
  // Glyph k is rows[12k .. 12k + 11]; bit 0 of a row is its leftmost pixel.
  std::array<uint8_t, 256 * 12> rows{};
};

// Parses `text`; on malformed art returns false and sets `error` to a
// message naming the file, the line and the glyph.
bool parse_font_art(const std::string& text, const std::string& file_name, FontArt& font,
                    std::string& error);

// The C++ source of the compiled font (defines glyph_font).
std::string font_art_to_cpp(const FontArt& font);

// Quadrant coverage of glyph `code` in the order top-left, top-right,
// bottom-left, bottom-right: set pixels of a 4 x 6 quadrant x 16 / 24.
std::array<int, 4> font_art_coverage(const FontArt& font, int code);
