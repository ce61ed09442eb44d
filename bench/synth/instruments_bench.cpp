// Load-time synthesis: the song's 16 instruments (1345050 samples) rendered
// through the sample callback in the loader's order. Goal: 25 ms on one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "synth/instrument_render.h"
#include "synth/oscillator.h"

namespace {

constexpr int instrument_bytes[16] = {220500, 220500, 220500, 52920, 52920, 52920, 220500, 220500,
                                      220500, 220500, 220500, 220500, 220500, 220500, 52920, 52920};

void BM_AllSixteenInstruments(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> buffers;
  for (int bytes : instrument_bytes) buffers.emplace_back(static_cast<size_t>(bytes) + 16);
  for (auto _ : state) {
    synth_reset_shared_state();
    for (int i = 0; i < 16; ++i) {
      sample_gen_callback(buffers[i].data(), instrument_bytes[i], 16, i, 0);
    }
    benchmark::DoNotOptimize(buffers.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 1345050);
}
BENCHMARK(BM_AllSixteenInstruments)->Unit(benchmark::kMillisecond);

// One long note of each kind, to see where the time goes.
void BM_Instrument(benchmark::State& state) {
  const int i = static_cast<int>(state.range(0));
  std::vector<uint8_t> buffer(static_cast<size_t>(instrument_bytes[i]) + 16);
  for (auto _ : state) {
    sample_gen_callback(buffer.data(), instrument_bytes[i], 16, i, 0);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * instrument_bytes[i] / 2);
}
BENCHMARK(BM_Instrument)->DenseRange(0, 15)->Unit(benchmark::kMicrosecond);

}  // namespace
