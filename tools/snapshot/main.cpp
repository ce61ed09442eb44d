// snapshot EFFECT MS OUT_PREFIX (--help for the options)
//
// Runs one scene at 60 frames per second of a virtual clock from its start
// up to MS milliseconds, over the background stepped as in the show, and
// writes OUT_PREFIX.canvas.png (the 320 x 200 canvas), OUT_PREFIX.colour.png
// and OUT_PREFIX.mono.png (the 80 x 50 cells of each converter, 640 x 600).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/command_line.h"
#include "effects/background.h"
#include "files/png_writer.h"
#include "host/show_script.h"
#include "picture/canvas.h"
#include "scene.h"
#include "textmode/cell_image.h"
#include "textmode/colour_converter.h"
#include "textmode/mono_converter.h"

std::vector<Scene>& scene_registry() {
  static std::vector<Scene> scenes;
  return scenes;
}

namespace {

// Effects latch their start on a stored 0, so the virtual clock starts well
// away from it.
constexpr uint32_t base_ms = 100000;

constexpr long max_ms = 3600000;

// The help names the effects, which the scene files register at start-up.
std::string help_text() {
  std::string effects;
  for (const Scene& s : scene_registry()) effects += " " + s.name;
  return "usage: snapshot EFFECT MS OUT_PREFIX\n"
         "\n"
         "Runs one effect on a virtual 60 Hz clock over the show's background up to MS\n"
         "milliseconds (0 to 3600000) and writes OUT_PREFIX.canvas.png (the 320 x 200\n"
         "canvas), OUT_PREFIX.colour.png and OUT_PREFIX.mono.png (the 80 x 50 cells of\n"
         "each converter, drawn with the show's font and palette).\n"
         "\n"
         "effects:" + effects + "\n"
         "\n"
         "  -h, --help      show this help and exit\n"
         "  -V, --version   show the version and exit\n"
         "\n"
         "Exit status: 0 when the three files were written, 1 when one could not be\n"
         "written, 2 for a usage error.\n";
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
  const std::string help = help_text();
  const ToolCommandLine tool{"snapshot", help.c_str()};
  const option own[] = {{}};
  int status = parse_options(tool, argc, argv, own, "", [](int, const char*) { return -1; });
  if (status < 0) status = check_operands(tool, argc, argv, {"EFFECT", "MS", "OUT_PREFIX"}, 3);
  if (status >= 0) return status;
  const char* effect = argv[optind];
  const Scene* scene = nullptr;
  for (const Scene& s : scene_registry())
    if (s.name == effect) scene = &s;
  if (scene == nullptr) return usage_error(tool, "unknown effect %s", quoted(effect).c_str());
  long ms = 0;
  status = parse_integer(tool, "MS", argv[optind + 1], 0, max_ms, ms);
  if (status >= 0) return status;
  const std::string prefix = argv[optind + 2];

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
