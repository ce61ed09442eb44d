// Writes 8-bit RGB PNG files with no compression library: the image data go
// into stored (uncompressed) deflate blocks. For inspection tools only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// rgb holds width x height pixels of three bytes, row-major.
bool write_png_rgb(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);

// Canvas pixels as the show stores them (byte 0 red, 1 green, 2 blue).
bool write_png_canvas(const std::string& path, int width, int height, const uint32_t* pixels);
