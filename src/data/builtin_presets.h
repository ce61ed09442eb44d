// The fifteen built-in synthesiser presets as CSYN bytes, generated at
// build time from assets/presets/. Index i is embedded-file row i for
// i = 0..14 (row 15 repeats row 4).
#pragma once

#include <cstdint>

constexpr int builtin_preset_count = 15;

extern const char* const builtin_preset_names[builtin_preset_count];
extern const uint8_t* const builtin_preset_data[builtin_preset_count];
extern const int32_t builtin_preset_size[builtin_preset_count];
