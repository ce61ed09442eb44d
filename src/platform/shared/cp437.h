// The code page 437 glyphs as UTF-8.
#pragma once

#include <cstdint>
#include <string_view>

// Unicode code point of each of the 256 characters; code 0 shows as a space.
extern const uint16_t cp437_code_points[256];

// The UTF-8 bytes of character `code` (1 to 3 bytes).
std::string_view cp437_utf8(uint8_t code);
