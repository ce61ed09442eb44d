// Small helpers shared by the effect tests: a canvas and its checksum.
#pragma once

#include <cstdint>
#include <vector>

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

// FNV-1a over the pixels' bytes.
inline uint64_t checksum(const std::vector<uint32_t>& pixels) {
  uint64_t h = 1469598103934665603ull;
  for (uint32_t v : pixels)
    for (int k = 0; k < 4; ++k) {
      h ^= (v >> (8 * k)) & 0xFF;
      h *= 1099511628211ull;
    }
  return h;
}

inline uint64_t checksum(const Frame& f) { return checksum(f.px); }

}  // namespace effect_test
