// The tests' XM writer (common/xm_writer.h) and a loader for what it writes.
#pragma once

#include <vector>

#include "data/embedded_files.h"
#include "files/xm_writer.h"
#include "player/module_bytes.h"
#include "player/song.h"

// Descriptions are written with designated initializers that name only the
// fields a test is about; the rest keep their defaults on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif

// Installs the embedded table's file callbacks and loads `bytes` through
// them (module_load_bytes). Needs the player and data libraries.
inline Song* xm_load(const std::vector<uint8_t>& bytes, SampleGenCallback sample_gen = nullptr) {
  set_file_callbacks(file_open, file_close, file_read, file_seek, file_tell);
  return module_load_bytes(bytes.data(), static_cast<int>(bytes.size()), sample_gen);
}
