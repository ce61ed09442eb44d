// A loaded Extended Module: what the loader produces and the sequencer,
// mixer and audio output play.
#pragma once

#include <cstdint>

#include "player/xm_format.h"

struct EmbeddedFileHandle;

// The five routines through which the loader reads its file, in the order
// set_file_callbacks takes them. Seek modes: 0 from the start, 1 from the
// current position, 2 to the end (the loader learns the file's size once,
// by seeking to the end and asking tell, to check every length against it).
// Reads and seeks stop at the end of the file.
using FileOpenFn = EmbeddedFileHandle* (*)(const char* name);
using FileCloseFn = void (*)(EmbeddedFileHandle* handle);
using FileReadFn = int (*)(void* destination, int length, EmbeddedFileHandle* handle);
using FileSeekFn = void (*)(EmbeddedFileHandle* handle, int offset, int mode);
using FileTellFn = int (*)(EmbeddedFileHandle* handle);

struct FileCallbacks {
  FileOpenFn open;
  FileCloseFn close;
  FileReadFn read;
  FileSeekFn seek;
  FileTellFn tell;
};

// Stores all five, or clears all five if any one is null: the player has a
// complete set or none.
void set_file_callbacks(FileOpenFn open, FileCloseFn close, FileReadFn read, FileSeekFn seek,
                        FileTellFn tell);
// The registered set, or null when there is none.
const FileCallbacks* file_callbacks();

// Fills one sample's zero-filled buffer (2 x length + 16 bytes) with
// byte_count bytes of plain signed PCM in the sample's own format.
using SampleGenCallback = void (*)(uint8_t* buffer, int byte_count, int bits, int instrument_index,
                                   int sample_index);

// One sample to generate: the arguments of one SampleGenCallback call.
struct SampleGenJob {
  uint8_t* buffer;
  int byte_count;
  int bits;
  int instrument_index;
  int sample_index;
};
// Fills every job's buffer, as calling SampleGenCallback on each job in turn
// would; free to do them in any order or at once.
using SampleBatchCallback = void (*)(const SampleGenJob* jobs, int count);

constexpr uint8_t key_off_note = 255;
constexpr int max_samples_per_instrument = xm::max_samples_per_instrument;
constexpr int envelope_point_count = 12;

#pragma pack(push, 1)
struct PatternCell {
  uint8_t note;        // 0 none, 1..96, key_off_note
  uint8_t instrument;  // 0 none, 1..128
  uint8_t volume;
  uint8_t effect;
  uint8_t parameter;
};
#pragma pack(pop)
static_assert(sizeof(PatternCell) == 5);

struct Pattern {
  int32_t rows;
  PatternCell* cells;  // rows x channel_count, row-major
};

struct Sample {
  int16_t* data;  // length points + 8 zero points; null when length is 0
  uint32_t length;
  uint32_t loop_start;
  uint32_t loop_length;
  uint8_t volume;
  int8_t finetune;
  int32_t panning;
  uint8_t bits;
  uint8_t loop_kind;  // xm::loop_none, xm::loop_forward or xm::loop_ping_pong
  int8_t relative_note;
};

struct EnvelopePoint {
  uint16_t x;  // tick
  uint16_t y;  // 0..64
};

struct Instrument {
  int32_t sample_count;
  Sample* samples[max_samples_per_instrument];
  uint8_t note_map[xm::note_count];
  EnvelopePoint volume_envelope[envelope_point_count];
  EnvelopePoint panning_envelope[envelope_point_count];
  uint8_t volume_points, panning_points;
  uint8_t volume_sustain, volume_loop_start, volume_loop_end;
  uint8_t panning_sustain, panning_loop_start, panning_loop_end;
  uint8_t volume_type;
  uint8_t panning_type;
  uint8_t vibrato_type, vibrato_sweep, vibrato_depth, vibrato_rate;
  uint16_t fadeout;
};

extern Sample empty_sample;
extern Instrument empty_instrument;

struct Song;
using TickRoutine = void (*)(Song* song);

struct Song {
  Pattern* patterns;
  Instrument* instruments;
  int32_t tick_samples_left;
  int32_t tick_samples;
  int16_t song_length;
  int16_t restart_position;
  int16_t channel_count;
  int32_t referenced_patterns;
  int32_t pattern_slots;
  int16_t instrument_count;
  int16_t flags;  // xm::flag_linear_frequencies
  int16_t default_speed;
  int16_t default_bpm;
  uint8_t orders[256];
  uint8_t initial_global_volume;
  int32_t global_volume;
  int32_t tick;
  int32_t speed;
  int32_t bpm;
  int32_t row;
  int32_t order;
  int32_t next_row;
  int32_t next_order;
  int32_t elapsed_ms;
  TickRoutine tick_routine;
  SampleGenCallback sample_gen_callback;
  SampleBatchCallback sample_batch_callback;
  // The generated samples module_load_deferred left to make, and whether
  // making them failed: until they are made, and after a failure, the
  // player does not start the song.
  SampleGenJob* pending_jobs;
  Sample** pending_samples;
  int32_t pending_count;
  bool unplayable;
};

// Loads the module `name` through the registered file callbacks; null on
// failure (player/module_loader_diagnostics.h names the reason). Sample data
// come from `sample_gen` when it is not null. Whatever the file holds, a
// loaded Song keeps what the player relies on: 1..32 channels, song length
// 1..256 with restart_position below it, a pattern (of 1..256 rows) for
// every order in use, notes 0..96 or key_off_note, instruments 0..128 in
// cells, at most 128 instruments, note-map entries below 16, envelopes of at
// most 12 points with sustain and loop indices among them, levels and sample
// volumes at most 64, and loop_start + loop_length <= length for every sample.
// Either way, the samples are generated once the whole file has been read
// and accepted, in file order.
Song* module_load(const char* name, SampleGenCallback sample_gen);
// The same with every generated sample handed over in one call.
Song* module_load_batched(const char* name, SampleBatchCallback sample_batch);
// The same with the generated samples left to make: the song comes back
// once the file is read and accepted, and module_make_samples makes them
// (on any thread, while nothing else uses the song). Until then the song is
// not played.
Song* module_load_deferred(const char* name, SampleBatchCallback sample_batch);
// Makes the samples module_load_deferred left, as module_load_batched would
// have; true when the song has them all (also when none were left). False
// when memory ran out finishing them: the song stays unplayable, and
// module_free still releases it.
bool module_make_samples(Song* song);
// Stops playback of the song and releases it; false for null.
bool module_free(Song* song);
