// Renders the song's instruments at load time: one note of each
// instrument's built-in preset, as 16-bit PCM at the built-in song's rate
// (builtin_song_sample_rate), into the sample buffer the module loader hands
// over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

// One sample to render: the arguments of one sample_gen_callback call (the
// loader asks in these terms; the show hands its batch over field by field).
struct InstrumentJob {
  uint8_t* buffer;
  int byte_count;
  int bits;
  int instrument_index;
  int sample_index;
};
// The threads sample_gen_batch renders on; 0 means one per core of the
// machine. The platform sets the cores the process may actually use.
inline unsigned instrument_render_threads = 0;

// The whole batch of a load: the same samples as
// sample_gen_callback on each job in turn, rendered on up to `workers`
// threads at once (when 0: instrument_render_threads, at most 8). Each job
// starts from the noise position the jobs before it would have left, found
// without rendering them, and the calling thread's position ends where the
// last job leaves it.
void sample_gen_batch(const InstrumentJob* jobs, int count);
void sample_gen_batch_on(const InstrumentJob* jobs, int count, unsigned workers);

// How far sample_gen_callback moves the noise position for these arguments:
// one read per sample rendered by each noise oscillator.
int64_t sample_gen_noise_reads(int byte_count, int instrument_index);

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
// The samples render_note has the engine render for these arguments,
// including a last block that is rendered and then does not fit.
int64_t note_rendered_samples(int byte_count, float note_on_seconds, float note_off_seconds,
                              int sample_rate);

void render_note(uint8_t* buffer, int byte_count, float frequency, float note_on_seconds,
                 float note_off_seconds, SynthEngine& engine, int sample_rate);

// render_note in steps of one filter window, reading noise from a position
// of its own: mix(), then the engine's filter_window (or two notes' filters
// at once), then filtered(), until mix() returns false. `block` holds the
// block being rendered.
class NoteSteps {
 public:
  NoteSteps(uint8_t* buffer, int byte_count, float frequency, float note_on_seconds,
            float note_off_seconds, SynthEngine& engine, int sample_rate,
            std::vector<int32_t>& block, int32_t noise_position);

  bool mix();
  void filtered();

  SynthEngine& engine() { return engine_; }
  int32_t noise_position() const { return noise_; }

 private:
  enum class Stage { held, released, over };
  void begin_block();

  uint8_t* const buffer_;
  const int byte_count_;
  const int64_t held_, released_;
  SynthEngine& engine_;
  std::vector<int32_t>& block_;
  int32_t noise_;
  Stage stage_ = Stage::held;
  int64_t done_ = 0;     // samples of the stage rendered
  int64_t written_ = 0;  // bytes of buffer filled
  int block_length_ = 0;
};

// One note's steps to the end, on its own.
void render_alone(NoteSteps& note);
// Two notes rendered side by side on this thread, each exactly as
// render_note would from its own noise position; this thread's noise
// position is left as it was.
void render_notes_together(NoteSteps& a, NoteSteps& b);
