// rle_decode never leaves its buffers and agrees with a reference decoder
// written the simplest way: on success the same bytes, on failure null.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "data/embedded_files.h"

namespace {

// The unpacker's bound on the declared size in fuzzing builds.
constexpr int64_t size_cap = 1024 * 1024;

std::optional<std::vector<uint8_t>> reference_decode(const uint8_t* p, size_t n, int32_t declared) {
  if (n < 4 || declared < 0 || declared > size_cap) return std::nullopt;
  std::vector<uint8_t> out;
  size_t i = 4;
  while (i < n) {
    uint8_t b = p[i++];
    size_t copies = 1;
    if (b == 0) {
      if (i >= n) return std::nullopt;
      uint8_t count = p[i++];
      if (count != 0) {
        if (i >= n) return std::nullopt;
        copies = count + 1u;
        b = p[i++];
      }
    }
    if (out.size() + copies > static_cast<size_t>(declared)) return std::nullopt;
    out.insert(out.end(), copies, b);
  }
  return out;  // the rest of the declared size must be zeros
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > INT_MAX) return 0;
  int declared = -1;
  uint8_t* out = rle_decode(data, static_cast<int>(size), &declared);
  int32_t header = 0;
  if (size >= 4) std::memcpy(&header, data, 4);
  if (size >= 4 && declared != header) std::abort();
  auto expected = reference_decode(data, size, header);
  if (expected.has_value() != (out != nullptr)) {
    std::fprintf(stderr, "success differs from the reference\n");
    std::abort();
  }
  if (out != nullptr) {
    if (!expected->empty() && std::memcmp(out, expected->data(), expected->size()) != 0) {
      std::fprintf(stderr, "bytes differ from the reference\n");
      std::abort();
    }
    // The zero tail of a short stream: its last byte proves the buffer's
    // size to the address sanitizer, a few more its contents.
    for (size_t k = expected->size(); k < static_cast<size_t>(header); k += 4099) {
      if (out[k] != 0) std::abort();
    }
    if (header > 0 && static_cast<size_t>(header) > expected->size() && out[header - 1] != 0) std::abort();
  }
  std::free(out);
  return 0;
}
