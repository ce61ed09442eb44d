#include "files/png_writer.h"

#include <cstddef>

#include "files/output_file.h"

#if QELV4_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

#if !QELV4_HAVE_ZLIB
// Where the build has no zlib (the web page, which writes no files in
// practice), the picture is stored in uncompressed deflate blocks: a valid
// PNG, only larger. The checksums are the ones zlib would compute.
using uLong = unsigned long;
using uInt = unsigned;

uLong crc32(uLong crc, const uint8_t* bytes, uInt size) {
  crc = ~crc & 0xFFFFFFFFu;
  for (uInt i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc & 0xFFFFFFFFu;
}

std::vector<uint8_t> stored_zlib_stream(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> out = {0x78, 0x01};
  size_t at = 0;
  do {
    const size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
    out.push_back(at + n == raw.size() ? 1 : 0);
    out.insert(out.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
               raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < raw.size());
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  const uint32_t adler = b << 16 | a;
  out.insert(out.end(), {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)});
  return out;
}
#endif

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

#if QELV4_HAVE_ZLIB
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), level) != Z_OK)
    return {};
  packed.resize(packed_size);
#else
  (void)level;
  const std::vector<uint8_t> packed = stored_zlib_stream(raw);
#endif

  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  put_u32_be(header, static_cast<uint32_t>(width));
  put_u32_be(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, adaptive filters, no interlace
  put_chunk(file, "IHDR", header);
  put_chunk(file, "IDAT", packed);
  put_chunk(file, "IEND", {});
  return file;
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
