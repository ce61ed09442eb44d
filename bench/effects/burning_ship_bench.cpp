// Per-frame cost of the burning-ship zoomer after 20 s of zoom, when most
// of the picture is border, and near its start for comparison.
#include <benchmark/benchmark.h>

#include <vector>

#include "effects/burning_ship.h"

namespace {

void BM_BurningShip(benchmark::State& state) {
  const uint32_t e = static_cast<uint32_t>(state.range(0));
  std::vector<uint32_t> frame(320 * 200, 0x00302010u);
  burning_ship_reset();
  burning_ship_effect(frame.data(), 100000, 8);
  burning_ship_effect(frame.data(), 100000 + e, 8);
  // Later calls at the same tick apply no further zoom: the same picture.
  for (auto _ : state) {
    burning_ship_effect(frame.data(), 100000 + e, 8);
    benchmark::ClobberMemory();
  }
  burning_ship_reset();
}
BENCHMARK(BM_BurningShip)->Arg(2000)->Arg(10000)->Arg(20000)->Arg(24000)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// One batch of 16 points of a border region, in the two-lane form every
// x86-64 has and in the four-lane form of AVX2 processors.
void BM_BurningShipBatch(benchmark::State& state) {
  const bool wide = state.range(0) != 0;
  double x[16], y[16];
  for (int k = 0; k < 16; ++k) {
    x[k] = 1.7624 + 0.00001 * k;
    y[k] = 0.0281 - 0.00002 * k;
  }
  uint8_t out[16];
  if (!burning_ship_count_batch(x, y, 16, out, wide)) {
    state.SkipWithError("no AVX2 on this processor");
    return;
  }
  for (auto _ : state) {
    burning_ship_count_batch(x, y, 16, out, wide);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_BurningShipBatch)->Arg(0)->Arg(1);

}  // namespace
