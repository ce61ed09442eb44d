// Loading a module that is already in memory: its bytes stand in the
// embedded file table under the song's file name for as long as the loader
// reads them.
#pragma once

#include <cstdint>

#include "player/song.h"

// The embedded file the song is registered as.
inline constexpr const char* module_file_name = "XM.XM";

// Registers `bytes` as module_file_name, loads them through the registered
// file callbacks and unregisters them again: the Song keeps its own copies,
// so the bytes may go as soon as this returns. Null when the load fails.
Song* module_load_bytes(const uint8_t* bytes, int size, SampleGenCallback sample_gen);
