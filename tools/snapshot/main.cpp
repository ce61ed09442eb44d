// snapshot EFFECT MS OUT_PREFIX
//
// Runs one scene at 60 frames per second of a virtual clock from its start
// up to MS milliseconds, over the background stepped as in the show, and
// writes OUT_PREFIX.canvas.png (the 320 x 200 canvas), OUT_PREFIX.colour.png
// and OUT_PREFIX.mono.png (the 80 x 50 cells of each converter, 640 x 600).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/png_writer.h"
#include "effects/background.h"
#include "picture/canvas.h"
#include "host/show_script.h"
#include "snapshot/scene.h"
#include "textmode/cell_image.h"
#include "textmode/color_converter.h"
#include "textmode/mono_converter.h"

std::vector<Scene>& scene_registry() {
  static std::vector<Scene> scenes;
  return scenes;
}

namespace {

// Effects latch their start on a stored 0, so the virtual clock starts well
// away from it.
constexpr uint32_t base_ms = 100000;

int usage() {
  std::fprintf(stderr, "usage: snapshot EFFECT MS OUT_PREFIX\neffects:");
  for (const Scene& s : scene_registry()) std::fprintf(stderr, " %s", s.name.c_str());
  std::fprintf(stderr, "\n");
  return 2;
}

bool write_cells(const std::string& path, TextModeConverter& converter, const FrameBuffer& frame) {
  static CellBuffer cells;
  const CellRect whole{0, 0, frame_width, frame_height};
  converter.convert_4x4(frame.pixels, &whole, frame_width, 0, 0, cells.cells);
  const std::vector<uint8_t> rgb = cells_to_rgb(cells.cells, cell_columns, cell_rows, cell_columns);
  return write_png_rgb(path, cell_columns * 8, cell_rows * 12, rgb);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return usage();
  const Scene* scene = nullptr;
  for (const Scene& s : scene_registry())
    if (s.name == argv[1]) scene = &s;
  char* end = nullptr;
  const long ms = std::strtol(argv[2], &end, 10);
  if (!scene || *end != '\0' || ms < 0 || ms > 3600000) return usage();
  const std::string prefix = argv[3];

  static FrameBuffer frame;
  background_reset();
  if (scene->setup) scene->setup();
  const uint32_t colour = background_colour(scene->row, scene->order);
  uint32_t next_step_ms = base_ms;
  // Frames at 60 per second, the last one exactly at MS.
  for (long k = 0;; ++k) {
    long elapsed = k * 1000 / 60;
    const bool last = elapsed >= ms;
    if (last) elapsed = ms;
    const uint32_t now_ms = base_ms + static_cast<uint32_t>(elapsed);
    background_advance(next_step_ms, now_ms, colour);
    background_copy(frame);
    scene->draw(frame, now_ms, static_cast<uint32_t>(elapsed));
    if (last) break;
  }

  auto mono = std::make_unique<MonoConverter>();
  auto colour_converter = std::make_unique<ColorConverter>();
  mono->build(0xFFFF);
  colour_converter->build(0xFFFF);
  bool ok = write_png_canvas(prefix + ".canvas.png", frame_width, frame_height, frame.pixels);
  ok = write_cells(prefix + ".colour.png", *colour_converter, frame) && ok;
  ok = write_cells(prefix + ".mono.png", *mono, frame) && ok;
  if (!ok) {
    std::fprintf(stderr, "snapshot: cannot write %s.*.png\n", prefix.c_str());
    return 1;
  }
  return 0;
}
