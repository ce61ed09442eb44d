// The loader's side of instrument rendering: the preset of an instrument is
// the embedded file of the same row.
#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "data/builtin_song.h"
#include "data/embedded_files.h"
#include "synth/instrument_render.h"
#include "synth/oscillator.h"

bool load_preset(const char* name, SynthEngine& engine, int sample_rate, PresetHeader* header) {
  const uint8_t* data = embedded_file_data(name);
  int size = embedded_file_size(name);
  if (!data || size <= 0) return false;
  return configure_from_preset(data, static_cast<size_t>(size), engine, sample_rate, header);
}

namespace {

// The preset of a row, on an engine set up as sample_gen_callback sets it.
bool configure_row(int instrument_index, SynthEngine& engine, PresetHeader& header) {
  if (instrument_index < 0 || instrument_index >= file_count) return false;
  engine.set_gain(0.3f);
  engine.set_output_limit(1.0f);
  return load_preset(embedded_file_table[instrument_index].name, engine, builtin_song_sample_rate,
                     &header);
}

}  // namespace

void sample_gen_callback(uint8_t* buffer, int byte_count, int /*bits*/, int instrument_index,
                         int /*sample_index*/) {
  if (!buffer) return;
  auto engine = std::make_unique<SynthEngine>(builtin_song_sample_rate);
  PresetHeader header;
  if (!configure_row(instrument_index, *engine, header)) return;
  render_note(buffer, byte_count, note_to_frequency(header.note), header.note_on_seconds,
              header.note_off_seconds, *engine, builtin_song_sample_rate);
}


int64_t sample_gen_noise_reads(int byte_count, int instrument_index) {
  auto engine = std::make_unique<SynthEngine>(builtin_song_sample_rate);
  PresetHeader header;
  if (!configure_row(instrument_index, *engine, header)) return 0;
  int noise_oscillators = 0;
  for (int k = 0; k < 3; ++k) noise_oscillators += engine->osc(k).wave() == wave_noise;
  if (noise_oscillators == 0) return 0;
  return noise_oscillators * note_rendered_samples(byte_count, header.note_on_seconds,
                                                   header.note_off_seconds, builtin_song_sample_rate);
}

void sample_gen_batch_on(const InstrumentJob* jobs, int count, unsigned workers) {
  if (count <= 0) return;
  if (workers == 0) {
    workers = instrument_render_threads;
    if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
    // Past this the longest note alone sets the time (the song's longest
    // takes about a ninth of the whole), and each further thread only costs
    // its creation.
    workers = std::min(workers, 8u);
  }
  workers = std::min<unsigned>(workers, static_cast<unsigned>(count));
  if (workers == 1) {
    // In turn, the noise position carrying from one job to the next.
    for (int k = 0; k < count; ++k) {
      const InstrumentJob& job = jobs[k];
      sample_gen_callback(job.buffer, job.byte_count, job.bits, job.instrument_index,
                          job.sample_index);
    }
    return;
  }

  // Where each job starts reading noise. Working this out also builds the
  // synthesiser's shared tables here, before any worker reads them.
  build_waveform_tables();
  std::vector<int32_t> start(static_cast<size_t>(count));
  int32_t position = noise_index;
  for (int k = 0; k < count; ++k) {
    start[k] = position;
    if (!jobs[k].buffer) continue;  // the callback ignores it, and so does its noise
    const int64_t reads = sample_gen_noise_reads(jobs[k].byte_count, jobs[k].instrument_index);
    position = static_cast<int32_t>((position + reads) & (noise_table_size - 1));
  }

  // The longest first, so that no long note is left to start last.
  std::vector<int> order(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [jobs](int a, int b) { return jobs[a].byte_count > jobs[b].byte_count; });
  std::atomic<int> next{0};
  auto work = [&] {
    for (int n; (n = next.fetch_add(1)) < count;) {
      const InstrumentJob& job = jobs[order[n]];
      noise_index = start[order[n]];
      sample_gen_callback(job.buffer, job.byte_count, job.bits, job.instrument_index,
                          job.sample_index);
    }
  };

  std::vector<std::thread> helpers;
  for (unsigned w = 1; w < workers; ++w) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads: the ones there are share the jobs
    }
  }
  work();
  for (std::thread& t : helpers) t.join();
  noise_index = position;
}

void sample_gen_batch(const InstrumentJob* jobs, int count) { sample_gen_batch_on(jobs, count, 0); }
