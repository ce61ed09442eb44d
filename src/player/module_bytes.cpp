/*
 * Lends in-memory bytes to the name-based loader through one shared table entry.
 */
#include "player/module_bytes.h"

#include "data/embedded_files.h"

Song* module_load_bytes(const uint8_t* bytes, int size, SampleGenCallback sample_gen) {
  embedded_file_register(module_file_name, bytes, size);
  Song* song = module_load(module_file_name, sample_gen);
  // Runs after a failed load too, before the caller may free `bytes`.
  embedded_file_register(module_file_name, nullptr, 0);
  return song;
}
