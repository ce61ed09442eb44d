// Start-up work as the show pays it: each iteration forks a fresh process
// and times the first call there, so no table is already built, no page
// already touched and no lazy set-up already done by an earlier iteration
// (the benchmark process itself never calls these). Times are the child's
// own wall clock around the call, reported through a pipe.
//
// The whole way, exec to the first frame through a pseudo-terminal, is
// bench/startup/first_frame.py.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "data/builtin_song.h"
#include "data/embedded_files.h"
#include "effects/big_font.h"
#include "effects/photon.h"
#include "effects/physics_scene.h"
#include "effects/koch_zoomer.h"
#include "host/show_timeline.h"
#include "player/module_bytes.h"
#include "player/song.h"
#include "synth/instrument_render.h"
#include "textmode/colour_converter.h"
#include "textmode/mono_converter.h"

namespace {

// Runs `first_call` in a forked child and returns its duration in seconds,
// or a negative value when the child failed.
template <class F>
double time_in_fresh_process(F first_call) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const auto t0 = std::chrono::steady_clock::now();
    first_call();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const ssize_t n = write(fds[1], &s, sizeof s);
    _exit(n == sizeof s ? 0 : 1);
  }
  close(fds[1]);
  double s = -1;
  if (pid < 0 || read(fds[0], &s, sizeof s) != sizeof s) s = -1;
  close(fds[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  return s;
}

template <class F>
void run_fresh(benchmark::State& state, F first_call) {
  for (auto _ : state) {
    const double s = time_in_fresh_process(first_call);
    if (s < 0) {
      state.SkipWithError("the child process failed");
      return;
    }
    state.SetIterationTime(s);
  }
}

// The module as the show loads it, with its instruments synthesised either
// one after the other or all at once.
void load_builtin_song(bool batched) {
  set_file_callbacks(file_open, file_close, file_read, file_seek, file_tell);
  int size = 0;
  uint8_t* unpacked = rle_decode(packed_song, packed_song_size, &size);
  embedded_file_register(module_file_name, unpacked, size);
  Song* song = batched ? module_load_batched(module_file_name, render_instrument_batch)
                       : module_load(module_file_name, sample_gen_callback);
  embedded_file_register(module_file_name, nullptr, 0);
  benchmark::DoNotOptimize(song);
  std::free(unpacked);
}

void BM_FirstPhotonInit(benchmark::State& state) { run_fresh(state, [] { photon_init(); }); }
// photon_init and then everything it leaves for later, on this thread: what
// the helper thread does once the first frame is out, and what a photon
// frame would wait for if it came first.
void BM_FirstPhotonTablesReady(benchmark::State& state) {
  run_fresh(state, [] {
    photon_init();
    benchmark::DoNotOptimize(photon_tables().shade);
  });
}
void BM_FirstEffectsInit(benchmark::State& state) { run_fresh(state, [] { show_effects_init(); }); }
void BM_FirstBigFontInit(benchmark::State& state) { run_fresh(state, [] { bigfont_init(); }); }
void BM_FirstMonoBuild(benchmark::State& state) {
  run_fresh(state, [] {
    MonoConverter mono;
    mono.build(0xFFFF);
    benchmark::DoNotOptimize(mono.table);
  });
}
// What start-up pays for the colour table now that it is made at build
// time: the pointer, and touching every page of the table once.
void BM_FirstColourBuildAndTouch(benchmark::State& state) {
  run_fresh(state, [] {
    ColorConverter colour;
    colour.build(0xFFFF);
    unsigned sum = 0;
    for (int i = 0; i < colour_table_size; i += 2048) sum += colour.table[i];
    benchmark::DoNotOptimize(sum);
  });
}
void BM_FirstSongUnpack(benchmark::State& state) {
  run_fresh(state, [] {
    int size = 0;
    uint8_t* unpacked = rle_decode(packed_song, packed_song_size, &size);
    benchmark::DoNotOptimize(unpacked);
    std::free(unpacked);
  });
}
void BM_FirstSongLoadInstrumentsInTurn(benchmark::State& state) {
  run_fresh(state, [] { load_builtin_song(false); });
}
void BM_FirstSongLoadInstrumentsBatched(benchmark::State& state) {
  run_fresh(state, [] { load_builtin_song(true); });
}

}  // namespace

BENCHMARK(BM_FirstPhotonInit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_FirstPhotonTablesReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_FirstEffectsInit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_FirstBigFontInit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_FirstMonoBuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_FirstColourBuildAndTouch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_FirstSongUnpack)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_FirstSongLoadInstrumentsInTurn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_FirstSongLoadInstrumentsBatched)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
