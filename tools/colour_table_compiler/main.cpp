// colour_table_compiler OUT.cpp   writes the colour converter's 262144 cells
// as the array prebuilt_colour_table.
#include <cstdio>
#include <vector>

#include "common/cpp_table.h"
#include "textmode/colour_table.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: colour_table_compiler OUT.cpp\n");
    return 2;
  }
  // 262144 cells of two bytes take 512 KiB, kept on the heap rather than the stack.
  std::vector<uint16_t> table(colour_table_size);
  compute_colour_table(table.data());

  // The size is passed as text for the generated array's bound and as a number for the words to
  // write.
  const bool written = write_u16_table_source(argv[1], "colour_table_compiler", "textmode/colour_table.h", "prebuilt_colour_table",
                                              "colour_table_size", table.data(), colour_table_size);
  return written ? 0 : 1;
}
