// Both converters share the rules for cutting a rectangle into blocks:
// whole blocks only, row by row, each to its own cell, nothing else touched.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "textmode/colour_converter.h"
#include "textmode/mono_converter.h"

namespace {

constexpr uint16_t untouched = 0xBEEF;

using ConvertFn = void (TextModeConverter::*)(const uint32_t*, const CellRect*, int, int, int, uint16_t*);

struct Sampler {
  int size;
  ConvertFn convert;
};

const Sampler samplers[] = {
    {1, &TextModeConverter::convert_1x1},
    {2, &TextModeConverter::convert_2x2},
    {4, &TextModeConverter::convert_4x4},
};

// A source where every block is a uniform colour unique to its position, so
// a block sent to the wrong cell shows.
uint32_t block_colour(int bx, int by) { return uint32_t((bx * 37 + by * 11) & 0xFF) * 0x010101u; }

void check_geometry(TextModeConverter& converter, const char* name) {
  struct Case {
    CellRect rect;
    int cell_x, cell_y;
  };
  const Case cases[] = {
      {{0, 0, 16, 8}, 0, 0},
      {{3, 5, 10, 14}, 2, 1},  // 7 x 9 pixels: the remainder is ignored
      {{4, 4, 7, 30}, 70, 20},  // narrower than one 4 x 4 block
      {{8, 8, 8, 16}, 0, 0},    // no columns
      {{8, 8, 16, 8}, 0, 0},    // no rows
      {{8, 8, 4, 16}, 0, 0},    // inverted
  };
  const int pitch = 40;
  std::vector<uint32_t> pixels(pitch * 40);
  for (const Sampler& sampler : samplers) {
    const int s = sampler.size;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < pitch; ++x) pixels[y * pitch + x] = block_colour(x / s, y / s);
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << name << " " << s << "x" << s << " rect " << c.rect.x0 << ","
                                      << c.rect.y0 << "-" << c.rect.x1 << "," << c.rect.y1);
      std::vector<uint16_t> cells(cell_count, untouched);
      (converter.*sampler.convert)(pixels.data(), &c.rect, pitch, c.cell_x, c.cell_y, cells.data());
      const int columns = (c.rect.x1 - c.rect.x0) / s;
      const int rows = (c.rect.y1 - c.rect.y0) / s;
      for (int cy = 0; cy < cell_rows; ++cy) {
        for (int cx = 0; cx < cell_columns; ++cx) {
          const int bx = cx - c.cell_x, by = cy - c.cell_y;
          const uint16_t got = cells[cy * 80 + cx];
          if (bx < 0 || by < 0 || bx >= columns || by >= rows) {
            ASSERT_EQ(got, untouched) << "cell " << cx << "," << cy;
            continue;
          }
          // The same block converted on its own, from a copy.
          std::vector<uint32_t> block(s * s);
          for (int y = 0; y < s; ++y) {
            for (int x = 0; x < s; ++x) {
              block[y * s + x] = pixels[(c.rect.y0 + by * s + y) * pitch + c.rect.x0 + bx * s + x];
            }
          }
          const CellRect one{0, 0, s, s};
          uint16_t alone = 0;
          (converter.*sampler.convert)(block.data(), &one, s, 0, 0, &alone);
          ASSERT_EQ(got, alone) << "cell " << cx << "," << cy;
        }
      }
    }
  }
}

TEST(BlockGeometry, WholeBlocksRowByRowToTheirCells) {
  MonoConverter mono;
  mono.build(0xFFFF);
  check_geometry(mono, "mono");
  ColorConverter colour;
  colour.build(0xFFFF);
  check_geometry(colour, "colour");
}

TEST(BlockGeometry, FullFrameFillsEveryCell) {
  static FrameBuffer frame;
  for (int i = 0; i < frame_pixels; ++i) frame.pixels[i] = block_colour(i % 320 / 4, i / 320 / 4);
  MonoConverter mono;
  mono.build(0xFFFF);
  ColorConverter colour;
  colour.build(0xFFFF);
  for (TextModeConverter* converter : {static_cast<TextModeConverter*>(&mono),
                                       static_cast<TextModeConverter*>(&colour)}) {
    std::vector<uint16_t> cells(cell_count + 1, untouched);
    const CellRect screen{0, 0, 320, 200};
    converter->convert_4x4(frame.pixels, &screen, 320, 0, 0, cells.data());
    for (int i = 0; i < cell_count; ++i) ASSERT_NE(cells[i], untouched) << "cell " << i;
    EXPECT_EQ(cells[cell_count], untouched);
  }
}

}  // namespace
