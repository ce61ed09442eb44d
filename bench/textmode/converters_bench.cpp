#include <benchmark/benchmark.h>

#include <cstdlib>

#include "textmode/colour_converter.h"
#include "textmode/mono_converter.h"

namespace {

// What the build-time generator spends (the show's options only take a
// pointer at start-up; other options build this at run time).
void BM_MonoBuild(benchmark::State& state) {
  static uint16_t table[mono_table_size];
  for (auto _ : state) {
    compute_mono_table(0xFFFF, table);
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_MonoBuild)->Unit(benchmark::kMillisecond);

// What the build-time generator spends; start-up only takes a pointer.
void BM_ColorBuild(benchmark::State& state) {
  static uint16_t table[colour_table_size];
  for (auto _ : state) {
    compute_colour_table(table);
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_ColorBuild)->Unit(benchmark::kMillisecond);

// The plain way for comparison: cell_for_colour once per entry, through
// the virtual table.
void BM_ColorPerEntryReference(benchmark::State& state) {
  ColorConverter colour;
  TextModeConverter& converter = colour;
  static uint16_t table[colour_table_size];
  for (auto _ : state) {
    for (int i = 0; i < 64 * 64 * 64; ++i) table[i] = converter.cell_for_colour(i >> 12, (i >> 6) & 63, i & 63);
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_ColorPerEntryReference)->Unit(benchmark::kMillisecond);

// What start-up pays: both tables, from fresh converters.
void BM_BothBuilds(benchmark::State& state) {
  for (auto _ : state) {
    MonoConverter mono;
    ColorConverter colour;
    mono.build(0xFFFF);
    colour.build(0xFFFF);
    benchmark::DoNotOptimize(mono.table);
    benchmark::DoNotOptimize(colour.table);
  }
}
BENCHMARK(BM_BothBuilds)->Unit(benchmark::kMillisecond);

FrameBuffer frame;
CellBuffer cells;

void fill_frame() {
  std::srand(1);
  for (uint32_t& p : frame.pixels) p = uint32_t(std::rand()) * 2654435761u;
}

template <class Converter>
void BM_Convert4x4(benchmark::State& state) {
  fill_frame();
  Converter converter;
  converter.build(0xFFFF);
  const CellRect screen{0, 0, frame_width, frame_height};
  for (auto _ : state) {
    converter.convert_4x4(frame.pixels, &screen, frame_width, 0, 0, cells.cells);
    benchmark::DoNotOptimize(cells.cells);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Convert4x4<MonoConverter>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Convert4x4<ColorConverter>)->Unit(benchmark::kMicrosecond);

}  // namespace
