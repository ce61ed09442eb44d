// Any bytes either load into a Song that keeps the player's invariants or
// are rejected; no read or write leaves a buffer (the sanitizers watch).
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "data/embedded_files.h"
#include "loader_invariants.h"
#include "player/module_bytes.h"
#include "player/song.h"

namespace {

// Touches the first and the last byte it is asked for, so that a buffer
// shorter than byte_count shows; filling all of a huge sample would only
// slow the search down.
void touching_generator(uint8_t* buffer, int byte_count, int bits, int, int) {
  if (byte_count <= 0 || (bits != 8 && bits != 16)) std::abort();
  buffer[0] = 0x55;
  buffer[byte_count - 1] = 0xaa;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > INT_MAX) return 0;
  set_file_callbacks(file_open, file_close, file_read, file_seek, file_tell);
  for (SampleGenCallback generator : {SampleGenCallback{nullptr}, &touching_generator}) {
    Song* song = module_load_bytes(data, static_cast<int>(size), generator);
    if (song == nullptr) continue;
    std::string violation = song_invariant_violation(*song);
    if (!violation.empty()) {
      std::fprintf(stderr, "invariant broken: %s\n", violation.c_str());
      std::abort();
    }
    module_free(song);
  }
  return 0;
}
