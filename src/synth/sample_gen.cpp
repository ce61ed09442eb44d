// The loader's side of instrument rendering: the preset of an instrument is
// the embedded file of the same row.
#include <memory>

#include "data/builtin_song.h"
#include "data/embedded_files.h"
#include "synth/instrument_render.h"

bool load_preset(const char* name, SynthEngine& engine, int sample_rate, PresetHeader* header) {
  const uint8_t* data = embedded_file_data(name);
  int size = embedded_file_size(name);
  if (!data || size <= 0) return false;
  return configure_from_preset(data, static_cast<size_t>(size), engine, sample_rate, header);
}

void sample_gen_callback(uint8_t* buffer, int byte_count, int /*bits*/, int instrument_index,
                         int /*sample_index*/) {
  if (!buffer || instrument_index < 0 || instrument_index >= file_count) return;
  const char* name = embedded_file_table[instrument_index].name;
  auto engine = std::make_unique<SynthEngine>(builtin_song_sample_rate);
  engine->set_gain(0.3f);
  engine->set_output_limit(1.0f);
  PresetHeader header;
  if (!load_preset(name, *engine, builtin_song_sample_rate, &header)) return;
  render_note(buffer, byte_count, note_to_frequency(header.note), header.note_on_seconds,
              header.note_off_seconds, *engine, builtin_song_sample_rate);
}
