// Per-frame cost of the Koch-curve zoomer deep in the zoom.
#include <benchmark/benchmark.h>

#include <vector>

#include "effects/koch_zoomer.h"

namespace {

std::vector<uint32_t> pixels(320 * 200, 0);

void fast_forward(uint32_t to_ms) {
  koch_reset();
  koch_init();
  for (uint32_t t = 0; t <= to_ms; t += 20) koch_effect(pixels.data(), 1000 + t, 17, 0);
}

void BM_KochFramesFrom10To24s(benchmark::State& state) {
  // One 20 ms frame per iteration, zooming on; back to 10 s after 24 s.
  fast_forward(10000);
  uint32_t t = 10000;
  for (auto _ : state) {
    t += 20;
    if (t > 24000) {
      state.PauseTiming();
      fast_forward(10000);
      t = 10020;
      state.ResumeTiming();
    }
    koch_effect(pixels.data(), 1000 + t, 17, 0);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["segments"] = koch_curve().count();
}
BENCHMARK(BM_KochFramesFrom10To24s);

void BM_KochFrameAtTheLongestList(benchmark::State& state) {
  // 18.2 s in, where the list is longest; the same time again walks and
  // draws every segment without zooming.
  fast_forward(18200);
  for (auto _ : state) {
    koch_effect(pixels.data(), 1000 + 18200, 17, 0);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["segments"] = koch_curve().count();
}
BENCHMARK(BM_KochFrameAtTheLongestList);

}  // namespace
