// Per-frame cost of the photon effect with the band risen and the cylinder
// fully open (7 s in), and of its table construction at start-up.
#include <benchmark/benchmark.h>

#include <vector>

#include "effects/photon.h"
#include "picture/rand.h"

namespace {

void BM_PhotonFrame(benchmark::State& state) {
  std::vector<uint32_t> frame(320 * 200, 0x00302010u);
  demo_srand(1);
  photon_init();
  photon_reset();
  photon_effect(frame.data(), 100000);
  uint32_t now = 107000;
  for (auto _ : state) {
    photon_effect(frame.data(), now);
    now += 16;  // a new height field and new phases every frame
    benchmark::ClobberMemory();
  }
  photon_free();
}
BENCHMARK(BM_PhotonFrame)->Unit(benchmark::kMicrosecond);

void BM_PhotonInit(benchmark::State& state) {
  for (auto _ : state) {
    photon_init();
    photon_free();
  }
}
BENCHMARK(BM_PhotonInit)->Unit(benchmark::kMillisecond);

}  // namespace
