// What one frame of the background costs on the terminal: the bytes of a
// full redraw and of a typical frame (one 20 ms step of the automaton, the
// picture moved up one pixel row), per colour mode, and the time to encode.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "effects/background.h"
#include "host/show_script.h"
#include "picture/canvas.h"
#include "platform/shared/terminal_encoder.h"
#include "textmode/colour_converter.h"
#include "textmode/mono_converter.h"

namespace {

struct BackgroundFrames {
  CellBuffer before{}, after{};
};

// Two consecutive frames of the background at order `order`, well into the
// show (the ring full), converted the way the frame loop converts them.
const BackgroundFrames& background_frames(bool mono) {
  static std::unique_ptr<BackgroundFrames> frames[2];
  std::unique_ptr<BackgroundFrames>& slot = frames[mono];
  if (!slot) {
    slot = std::make_unique<BackgroundFrames>();
    static ColorConverter colour;
    static MonoConverter shape;
    static bool built = false;
    if (!built) colour.build(0xFFFF), shape.build(0xFFFF), built = true;
    TextModeConverter& converter = mono ? static_cast<TextModeConverter&>(shape) : colour;
    const CellRect whole{0, 0, frame_width, frame_height};
    static FrameBuffer frame;
    background_reset();
    uint32_t next_step_ms = 0;
    const uint32_t live = background_colour(0, 0);
    background_advance(next_step_ms, 300 * 20, live);
    background_copy(frame);
    converter.convert_4x4(frame.pixels, &whole, frame_width, 0, 0, slot->before.cells);
    background_advance(next_step_ms, 301 * 20, live);
    background_copy(frame);
    converter.convert_4x4(frame.pixels, &whole, frame_width, 0, 0, slot->after.cells);
  }
  return *slot;
}

const Rgb* colours() {
  static Rgb table[16];
  static bool made = false;
  if (!made) console_colours(table), made = true;
  return table;
}

ColourMode mode_of(int64_t index) {
  return index == 0 ? ColourMode::truecolor : index == 1 ? ColourMode::palette256 : ColourMode::standard16;
}

void BM_FullFrame(benchmark::State& state) {
  const BackgroundFrames& frames = background_frames(state.range(1) != 0);
  TerminalEncoder encoder(mode_of(state.range(0)), colours());
  std::string out;
  out.reserve(1 << 17);
  for (auto _ : state) {
    encoder.set_terminal_size(80, 50);  // forget what was shown
    out.clear();
    encoder.append_frame(frames.after, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}

void BM_TypicalFrame(benchmark::State& state) {
  const BackgroundFrames& frames = background_frames(state.range(1) != 0);
  TerminalEncoder encoder(mode_of(state.range(0)), colours());
  std::string out;
  out.reserve(1 << 17);
  for (auto _ : state) {
    state.PauseTiming();
    encoder.set_terminal_size(80, 50);
    out.clear();
    encoder.append_frame(frames.before, out);
    out.clear();
    state.ResumeTiming();
    encoder.append_frame(frames.after, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}

// Arguments: colour mode (0 truecolor, 1 256 colours, 2 16 colours), converter
// (0 colour, 1 mono).
BENCHMARK(BM_FullFrame)->ArgsProduct({{0, 1, 2}, {0, 1}})->ArgNames({"mode", "mono"});
BENCHMARK(BM_TypicalFrame)->ArgsProduct({{0, 1, 2}, {0, 1}})->ArgNames({"mode", "mono"});

}  // namespace
