// A bounded, total reader over a byte buffer, for every parser of input that
// can be wrong. Reads past the end give zero and set a sticky error, so a
// parser can read its fields in a straight line and check `failed` once; it
// never leaves the buffer whatever the bytes say.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteReader {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  bool failed = false;  // sticky: set by the first read or skip past the end

  ByteReader() = default;
  ByteReader(const uint8_t* bytes, size_t length) : data(bytes), size(bytes ? length : 0) {}

  size_t remaining() const { return pos < size ? size - pos : 0; }
  bool at_end() const { return pos >= size; }

  uint8_t u8() {
    if (pos >= size) {
      failed = true;
      return 0;
    }
    return data[pos++];
  }
  uint16_t u16le() {
    uint16_t lo = u8();
    uint16_t hi = u8();
    return static_cast<uint16_t>(lo | (hi << 8));
  }
  uint32_t u32le() {
    uint32_t lo = u16le();
    uint32_t hi = u16le();
    return lo | (hi << 16);
  }
  // Moves forward; a skip past the end stops at the end and fails.
  void skip(size_t count) {
    if (count > remaining()) {
      pos = size;
      failed = true;
      return;
    }
    pos += count;
  }
};
