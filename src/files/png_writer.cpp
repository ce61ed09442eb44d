#include "files/png_writer.h"

#include <zlib.h>

#include "files/output_file.h"

namespace {

void put_u32_be(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void put_chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body) {
  put_u32_be(out, static_cast<uint32_t>(body.size()));
  const size_t typed_start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  const uLong crc = crc32(0L, out.data() + typed_start, static_cast<uInt>(out.size() - typed_start));
  put_u32_be(out, static_cast<uint32_t>(crc));
}

// The file around filtered scanlines: the signature, IHDR with `depth` and
// `colour_type`, the palette when given, the deflated data, IEND. Empty when
// deflate fails.
std::vector<uint8_t> png_file(int width, int height, uint8_t depth, uint8_t colour_type,
                              const std::vector<uint8_t>* palette, const std::vector<uint8_t>& raw, int level) {
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), level) != Z_OK)
    return {};
  packed.resize(packed_size);

  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  put_u32_be(header, static_cast<uint32_t>(width));
  put_u32_be(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {depth, colour_type, 0, 0, 0});  // deflate, adaptive filters, no interlace
  put_chunk(file, "IHDR", header);
  if (palette) put_chunk(file, "PLTE", *palette);
  put_chunk(file, "IDAT", packed);
  put_chunk(file, "IEND", {});
  return file;
}

}  // namespace

std::vector<uint8_t> encode_png_rgb(int width, int height, const std::vector<uint8_t>& rgb, int level) {
  if (width <= 0 || height <= 0 || rgb.size() != static_cast<size_t>(width) * height * 3) return {};

  // Scanlines, each led by its filter type. Text-mode pictures repeat whole
  // cells along a row, so "Sub" (the difference to the pixel 3 bytes back)
  // leaves long runs of zeros for deflate.
  const size_t stride = static_cast<size_t>(width) * 3;
  std::vector<uint8_t> raw;
  raw.reserve((stride + 1) * height);
  for (int y = 0; y < height; ++y) {
    const uint8_t* line = rgb.data() + y * stride;
    raw.push_back(1);
    for (size_t i = 0; i < stride; ++i)
      raw.push_back(static_cast<uint8_t>(line[i] - (i >= 3 ? line[i - 3] : 0)));
  }

  return png_file(width, height, 8, 2, nullptr, raw, level);  // 8-bit RGB
}

std::vector<uint8_t> encode_png_indexed16(int width, int height, const std::vector<uint8_t>& indices,
                                          const uint8_t palette[48], int level) {
  if (width <= 0 || height <= 0 || indices.size() != static_cast<size_t>(width) * height) return {};
  // Two pixels a byte, the left one in the high nibble; each scanline led
  // by "Sub" (the difference to the byte before), which turns the repeats
  // along a row of cells into runs of zeros.
  const size_t stride = (static_cast<size_t>(width) + 1) / 2;
  std::vector<uint8_t> packed_line(stride);
  std::vector<uint8_t> raw;
  raw.reserve((stride + 1) * height);
  for (int y = 0; y < height; ++y) {
    const uint8_t* line = indices.data() + static_cast<size_t>(y) * width;
    for (size_t i = 0; i < stride; ++i) {
      const uint8_t left = line[2 * i] & 15;
      const uint8_t right = 2 * i + 1 < static_cast<size_t>(width) ? line[2 * i + 1] & 15 : 0;
      packed_line[i] = static_cast<uint8_t>(left << 4 | right);
    }
    raw.push_back(1);
    for (size_t i = 0; i < stride; ++i)
      raw.push_back(static_cast<uint8_t>(packed_line[i] - (i >= 1 ? packed_line[i - 1] : 0)));
  }
  const std::vector<uint8_t> entries(palette, palette + 48);
  return png_file(width, height, 4, 3, &entries, raw, level);  // 4-bit palette indices
}

bool write_png_rgb(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
  const std::vector<uint8_t> file = encode_png_rgb(width, height, rgb);
  if (file.empty()) return false;
  return write_file_atomically(path, file.data(), file.size());
}
bool write_png_canvas(const std::string& path, int width, int height, const uint32_t* pixels) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    rgb[3 * i] = static_cast<uint8_t>(pixels[i]);
    rgb[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(pixels[i] >> 16);
  }
  return write_png_rgb(path, width, height, rgb);
}
