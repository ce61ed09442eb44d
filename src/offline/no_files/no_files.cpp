/*
 * Refuses every offline run, whatever its options.
 */
#include <cstdio>

#include "offline/offline_main.h"

int offline_main(const CommandLine&) {
  std::fprintf(stderr, "qelv4: a web page writes no files: the file options are the program's\n");
  // Becomes main's exit status; usage errors give 2.
  return 1;
}
