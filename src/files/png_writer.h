// Writes 8-bit RGB PNG files, deflated with zlib, through the atomic output
// (a failed write leaves no file; last_output_error() says why).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// rgb holds width x height pixels of three bytes, row-major.
// The PNG file's bytes at zlib level `level` (1 fastest .. 9 smallest);
// empty for a bad size.
std::vector<uint8_t> encode_png_rgb(int width, int height, const std::vector<uint8_t>& rgb, int level = 6);
// A picture of at most 16 colours: `indices` holds width x height palette
// entries (0..15), one byte each; the file stores them four bits a pixel
// with the 16 colours of `palette` (three bytes each), a sixth of the RGB
// data for deflate to go through, and decodes to the same pixels.
std::vector<uint8_t> encode_png_indexed16(int width, int height, const std::vector<uint8_t>& indices,
                                          const uint8_t palette[48], int level = 6);
bool write_png_rgb(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);

// Canvas pixels as the show stores them (byte 0 red, 1 green, 2 blue).
bool write_png_canvas(const std::string& path, int width, int height, const uint32_t* pixels);
