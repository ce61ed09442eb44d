// Per-frame cost of the spinner logos at the busiest moments of each
// variant: every span drawn (3744 ms for the emblem), most of them spinning
// (1500 and 6000 ms).
#include <benchmark/benchmark.h>

#include <vector>

#include "effects/span_logos.h"

namespace {

void BM_SpanLogos(benchmark::State& state) {
  const int variant = static_cast<int>(state.range(0));
  const uint32_t e = static_cast<uint32_t>(state.range(1));
  std::vector<uint32_t> frame(320 * 200, 0x00302010u);
  span_logos_reset();
  span_logos_effect(frame.data(), 100000, variant);
  for (auto _ : state) {
    span_logos_effect(frame.data(), 100000 + e, variant);
    benchmark::ClobberMemory();
  }
  span_logos_reset();
}
BENCHMARK(BM_SpanLogos)
    ->ArgsProduct({{0, 1}, {1500, 3000, 3744, 5000, 6000}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
