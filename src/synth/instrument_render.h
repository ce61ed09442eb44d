// Renders the song's instruments at load time: one note of each
// instrument's built-in preset, as 16-bit PCM at the built-in song's rate
// (builtin_song_sample_rate), into the sample buffer the module loader hands
// over.
#pragma once

#include <cstddef>
#include <cstdint>

#include "synth/engine.h"
#include "synth/preset_reader.h"

constexpr int held_block_samples = 65536;
constexpr int release_block_samples = 16384;
constexpr int32_t instrument_sample_limit = 32700;

// The loader's callback (SampleGenCallback): instrument i is rendered from
// the preset of embedded-file row i. Always writes 16-bit little-endian
// samples; ignores bits and sample_index. Rows at or beyond file_count, and
// rows that hold no CSYN preset (the song's own row), leave the buffer as it
// is (zero-filled by the loader).
void sample_gen_callback(uint8_t* buffer, int byte_count, int bits, int instrument_index,
                         int sample_index);

// Reads, binds and applies the bytes of one preset to the engine; false
// (and the engine untouched) when the bytes are not a CSYN preset.
bool configure_from_preset(const uint8_t* data, size_t size, SynthEngine& engine, int sample_rate,
                           PresetHeader* header);
// The same for the embedded file `name` (case ignored, first row wins).
bool load_preset(const char* name, SynthEngine& engine, int sample_rate, PresetHeader* header);

// 8.1758 Hz x 2^(note / 12): note 60 is middle C.
float note_to_frequency(int note);

// Plays one note: `note_on_seconds` held in blocks of up to 65536 samples,
// then `note_off_seconds` of release in blocks of up to 16384, each sample
// clamped to +-32700. Only whole blocks are copied: the first block that does
// not fit in the buffer ends the rendering.
void render_note(uint8_t* buffer, int byte_count, float frequency, float note_on_seconds,
                 float note_off_seconds, SynthEngine& engine, int sample_rate);
