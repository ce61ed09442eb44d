// Per-frame cost of both scrollers with the end scroller at its fullest.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "effects/big_font.h"
#include "effects/scrollers.h"
#include "effects/texts.h"

namespace {

std::vector<uint32_t> pixels(320 * 200, 0);

// The end scroller's time with the most glyphs on screen.
uint32_t fullest_moment() {
  uint32_t best_e = 0;
  int best = -1;
  for (uint32_t e = 0; e < 23000; e += 15) {
    int glyphs = 0;
    for (int i = 0; i < end_text_lines; ++i) {
      const int top = 228 + 28 * i - static_cast<int>(e / 15) - 13;
      if (top > -31 && top < 205) glyphs += static_cast<int>(std::strlen(end_text[i]));
    }
    if (glyphs > best) {
      best = glyphs;
      best_e = e;
    }
  }
  return best_e;
}

void BM_BothScrollersFullest(benchmark::State& state) {
  bigfont_init();
  scrollers_reset();
  end_scroller(pixels.data(), 1000);
  const uint32_t e = fullest_moment();
  int t = 6400;  // the message fills the top band
  for (auto _ : state) {
    end_scroller(pixels.data(), 1000 + e);
    top_scroller(pixels.data(), t);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["end_ms"] = e;
  bigfont_free();
}
BENCHMARK(BM_BothScrollersFullest);

void BM_TopScroller(benchmark::State& state) {
  bigfont_init();
  for (auto _ : state) {
    top_scroller(pixels.data(), 6400);
    benchmark::DoNotOptimize(pixels.data());
  }
  bigfont_free();
}
BENCHMARK(BM_TopScroller);

}  // namespace
