// mono_table_compiler OUT.cpp   writes the mono converter's table for the
// printable range (the show's options) as the array prebuilt_mono_table.
// Built from src/textmode/mono_table.cmake, next to the glyph font it reads.
#include <cstdio>
#include <vector>

#include "common/cpp_table.h"
#include "textmode/mono_table.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mono_table_compiler OUT.cpp\n");
    return 2;
  }
  std::vector<uint16_t> table(mono_table_size);
  compute_mono_table(0xFFFF, table.data());

  const bool written = write_u16_table_source(argv[1], "mono_table_compiler", "textmode/mono_table.h",
                                              "prebuilt_mono_table", "mono_table_size", table.data(),
                                              mono_table_size);
  return written ? 0 : 1;
}
