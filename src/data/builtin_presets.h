// The fifteen built-in synthesiser presets as CSYN bytes, generated at
// build time from assets/presets/, in the order of their first use in the
// song's instrument list (data/instrument_presets.h says which instrument
// plays which row).
#pragma once

#include <cstdint>

#include "data/instrument_presets.h"

constexpr int builtin_preset_count = distinct_preset_count;

extern const char* const builtin_preset_names[builtin_preset_count];
extern const uint8_t* const builtin_preset_data[builtin_preset_count];
extern const int32_t builtin_preset_size[builtin_preset_count];
