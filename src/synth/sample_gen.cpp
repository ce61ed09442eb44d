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

namespace {

// One job of a batch set up to render in steps: what sample_gen_callback
// would do from the noise position `noise`.
struct PreparedJob {
  std::unique_ptr<SynthEngine> engine;
  std::unique_ptr<NoteSteps> note;
};

PreparedJob prepare_job(const InstrumentJob& job, int32_t noise, std::vector<int32_t>& block) {
  PreparedJob prepared;
  if (!job.buffer) return prepared;
  prepared.engine = std::make_unique<SynthEngine>(builtin_song_sample_rate);
  PresetHeader header;
  if (!configure_row(job.instrument_index, *prepared.engine, header)) return prepared;
  prepared.note = std::make_unique<NoteSteps>(
      job.buffer, job.byte_count, note_to_frequency(header.note), header.note_on_seconds,
      header.note_off_seconds, *prepared.engine, builtin_song_sample_rate, block, noise);
  return prepared;
}

// Jobs two at a time, so that one thread interleaves two notes' filters.
void render_pair(const InstrumentJob* first, int32_t first_noise, const InstrumentJob* second,
                 int32_t second_noise) {
  thread_local std::vector<int32_t> blocks[2];
  PreparedJob a = prepare_job(*first, first_noise, blocks[0]);
  PreparedJob b;
  if (second) b = prepare_job(*second, second_noise, blocks[1]);
  if (a.note && b.note) {
    render_notes_together(*a.note, *b.note);
  } else if (a.note) {
    render_alone(*a.note);
  } else if (b.note) {
    render_alone(*b.note);
  }
}

}  // namespace

void sample_gen_callback(uint8_t* buffer, int byte_count, int bits, int instrument_index,
                         int sample_index) {
  thread_local std::vector<int32_t> block;
  PreparedJob job =
      prepare_job({buffer, byte_count, bits, instrument_index, sample_index}, noise_index, block);
  if (!job.note) return;
  render_alone(*job.note);
  noise_index = job.note->noise_position();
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

  // The longest first, so that no long note is left to start last, and in
  // pairs of about the same length, which share a thread's filter pass.
  std::vector<int> order(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [jobs](int a, int b) { return jobs[a].byte_count > jobs[b].byte_count; });
  const int pairs = (count + 1) / 2;
  workers = std::min<unsigned>(workers, static_cast<unsigned>(pairs));
  std::atomic<int> next{0};
  auto work = [&] {
    for (int n; (n = next.fetch_add(1)) < pairs;) {
      const int first = order[2 * n];
      const int second = 2 * n + 1 < count ? order[2 * n + 1] : -1;
      render_pair(&jobs[first], start[first], second >= 0 ? &jobs[second] : nullptr,
                  second >= 0 ? start[second] : 0);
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
