#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "data/byte_reader.h"
#include "data/embedded_files.h"

namespace {

// The built-in song unpacks to 2.7 MB; a declared size far above that is a
// damaged header, and allocating it would only hide the fault. Fuzzing
// builds lower the bound to keep each run fast (the paths are the same).
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr int32_t max_unpacked_size = 1024 * 1024;
#else
constexpr int32_t max_unpacked_size = 64 * 1024 * 1024;
#endif

}  // namespace

uint8_t* rle_decode(const uint8_t* packed, int packed_len, int* out_size) {
  if (out_size) *out_size = 0;
  // No complete header: there is no declared size to honour.
  if (packed == nullptr || packed_len < 4) return nullptr;
  ByteReader in(packed, static_cast<size_t>(packed_len));
  int32_t declared = static_cast<int32_t>(in.u32le());
  if (out_size) *out_size = declared;
  if (declared < 0 || declared > max_unpacked_size) return nullptr;

  // Zero-filled, so a stream shorter than the declared size leaves zeros
  // rather than whatever the allocator had. At least one byte, so that an
  // empty file still decodes to a buffer the caller can free.
  size_t capacity = static_cast<size_t>(declared);
  auto* out = static_cast<uint8_t*>(std::calloc(capacity > 0 ? capacity : 1, 1));
  if (out == nullptr) return nullptr;

  size_t written = 0;
  while (!in.at_end()) {
    uint8_t b = in.u8();
    size_t copies = 1;
    if (b == 0) {
      uint8_t n = in.u8();
      if (n != 0) {
        copies = static_cast<size_t>(n) + 1;
        b = in.u8();
      }
      // A stream that ends inside an escape is damaged, not short.
      if (in.failed) break;
    }
    if (copies > capacity - written) {
      in.failed = true;
      break;
    }
    // The buffer is zero already: runs of zeros (most of the song, whose
    // sample data are generated) leave their pages untouched.
    if (b != 0) std::memset(out + written, b, copies);
    written += copies;
  }
  if (in.failed) {
    std::free(out);
    return nullptr;
  }
  return out;
}
