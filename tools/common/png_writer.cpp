/*
 * Builds a whole PNG in memory, then writes it out in one go. Canvas pixels are first unpacked to
 * RGB bytes and take the same path as RGB input: rows gain a filter byte, go into a zlib stream of
 * stored blocks, and that stream becomes the body of the IDAT chunk. The helpers append to a byte
 * vector, so the order of calls is the order of bytes in the file.
 */
#include "png_writer.h"

#include <cstdio>

namespace {

// The table is filled on the first call; table[1] is nonzero from then on, while table[0] stays 0
// and could not serve as the mark. Passing an earlier result as `crc` continues it, since the
// inversion on entry undoes the one on exit.
uint32_t crc32_of(const uint8_t* data, size_t size, uint32_t crc = 0) {
  static uint32_t table[256];
  if (table[1] == 0) {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
  }
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void put_u32_be(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// `type` must have four characters. The CRC covers type and body but not the length, hence the
// joined copy.
void put_chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body) {
  put_u32_be(out, static_cast<uint32_t>(body.size()));
  std::vector<uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  out.insert(out.end(), typed.begin(), typed.end());
  put_u32_be(out, crc32_of(typed.data(), typed.size()));
}

}  // namespace

bool write_png_rgb(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
  if (width <= 0 || height <= 0 || rgb.size() != static_cast<size_t>(width) * height * 3) return false;

  // Raw scanlines, each led by filter type 0.
  std::vector<uint8_t> raw;
  raw.reserve((static_cast<size_t>(width) * 3 + 1) * height);
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgb.begin() + static_cast<long>(y) * width * 3,
               rgb.begin() + static_cast<long>(y + 1) * width * 3);
  }

  // zlib stream of stored blocks (at most 65535 bytes each) and Adler-32.
  std::vector<uint8_t> z = {0x78, 0x01};
  size_t offset = 0;
  // 70000 raw bytes become blocks of 65535 and 4465, and only the second carries the final flag 1.
  do {
    size_t n = raw.size() - offset;
    if (n > 65535) n = 65535;
    bool last = offset + n == raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    // The length is followed by its ones' complement, both low byte first: 4465 (0x1171) gives 71
    // 11 8E EE.
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<long>(offset), raw.begin() + static_cast<long>(offset + n));
    offset += n;
  } while (offset < raw.size());
  // Adler-32 runs over the raw rows, not the block headers; reducing at each step keeps both sums
  // within 16 bits.
  uint32_t a = 1, b = 0;
  for (uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  put_u32_be(z, (b << 16) | a);

  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  put_u32_be(header, static_cast<uint32_t>(width));
  put_u32_be(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
  put_chunk(file, "IHDR", header);
  put_chunk(file, "IDAT", z);
  put_chunk(file, "IEND", {});

  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  // fclose comes first in the expression so that the file is closed even after a short write, and
  // a failed final flush counts as failure.
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

bool write_png_canvas(const std::string& path, int width, int height, const uint32_t* pixels) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    // 0x00332211 becomes 11 22 33; the top byte is dropped.
    rgb[3 * i] = static_cast<uint8_t>(pixels[i]);
    rgb[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(pixels[i] >> 16);
  }
  return write_png_rgb(path, width, height, rgb);
}
