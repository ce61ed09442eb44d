// Small helpers shared by the effect tests: a canvas and its checksum.
#pragma once

#include <cstdint>
#include <vector>

#include "support/fnv.h"

namespace effect_test {

inline uint32_t rgb(int r, int g, int b) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
}

struct Frame {
  std::vector<uint32_t> px = std::vector<uint32_t>(320 * 200, 0);
  uint32_t& at(int x, int y) { return px[y * 320 + x]; }
  uint32_t* data() { return px.data(); }
};

// A background with every channel value and byte-3 bits in play, so that
// saturation and carries show in the checksum.
inline Frame patterned_frame() {
  Frame f;
  for (size_t i = 0; i < f.px.size(); ++i) f.px[i] = static_cast<uint32_t>(i * 2654435761u) & 0x7F7F7F7Fu;
  return f;
}

// FNV-1a over the pixels' bytes, byte 0 (red) first.
inline uint64_t checksum(const std::vector<uint32_t>& pixels) {
  uint64_t h = fnv1a_offset;
  for (uint32_t v : pixels) {
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    h = fnv1a(bytes, 4, h);
  }
  return h;
}

inline uint64_t checksum(const Frame& f) { return checksum(f.px); }

}  // namespace effect_test
