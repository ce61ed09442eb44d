/*
 * Pins down the show script table and the three lookups the tests make by order: the entry itself,
 * the converter choice and the background colour. The last two also depend on the row, so their
 * cases sit at row boundaries and ramp ends.
 */
#include "host/show_script.h"

#include <gtest/gtest.h>

namespace {

// Red goes in the low byte; nothing is masked, so components must stay within 0..255.
uint32_t rgb(int r, int g, int b) { return r | g << 8 | b << 16; }

TEST(ShowScript, CoversEveryOrderOnceInSequence) {
  int expected = 0;
  for (const OrderScript& s : show_script()) {
    EXPECT_EQ(s.order, expected++);
    // Compares addresses: the lookup must return the table's own entry, not a copy.
    EXPECT_EQ(script_for_order(s.order), &s);
  }
  EXPECT_EQ(script_for_order(-1), nullptr);
  // After the loop, expected is one past the last order.
  EXPECT_EQ(script_for_order(expected), nullptr);
  // Only the last order ends the show.
  for (const OrderScript& s : show_script())
    EXPECT_EQ(s.end_mark_row >= 0, &s == &show_script().back()) << "order " << s.order;
}

TEST(ShowScript, ConverterByOrderAndRow) {
  struct Case {
    int order, row;
    bool mono;
  };
  // Order 3 switches at rows 8 and 16; row 40 differs between orders 4 and 5.
  const Case cases[] = {
      {0, 8, false},  {0, 0, false},  {1, 9, false},   {2, 15, false},  {3, 7, false},
      {3, 8, true},   {3, 15, true},  {3, 16, false},  {3, 63, true},   {3, 56, true},
      {4, 31, true},  {4, 24, true},  {4, 40, false},  {4, 56, false},  {5, 40, true},
      {6, 8, true},   {6, 47, false}, {7, 8, false},   {7, 15, false},  {8, 12, true},
      {9, 30, true},  {10, 44, true}, {11, 60, true},  {12, 8, false},  {16, 8, false},
      {17, 9, true},  {18, 47, true}, {19, 8, false},  {20, 8, false},  {255, 255, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(use_mono_converter(c.order, c.row), c.mono) << "order " << c.order << " row " << c.row;
}

TEST(ShowScript, BackgroundColourByOrderAndRow) {
  struct Case {
    int order, row;
    uint32_t colour;
  };
  // In order 4 red drops 1 per row: 128 - 63 = 65 at row 63.
  const Case cases[] = {
      {0, 0, rgb(128, 96, 64)},   {3, 40, rgb(128, 96, 64)},  {12, 5, rgb(128, 96, 64)},
      {18, 63, rgb(128, 96, 64)}, {4, 0, rgb(128, 96, 64)},   {4, 63, rgb(65, 49, 33)},
      {5, 10, rgb(64, 48, 32)},   {6, 63, rgb(64, 48, 32)},   {7, 0, rgb(64, 48, 32)},
      {7, 15, rgb(34, 26, 17)},   {8, 0, rgb(32, 24, 16)},    {10, 63, rgb(32, 24, 16)},
      {11, 0, rgb(32, 24, 16)},   {11, 63, rgb(126, 94, 63)}, {19, 0, rgb(128, 96, 64)},
      {19, 63, rgb(2, 2, 1)},     {20, 0, 0},                 {21, 30, 0},
      {255, 255, 0},
      // Past the pattern break of order 7 the ramp would go below zero.
      {7, 40, rgb(0, 0, 0)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(background_colour(c.row, c.order), c.colour) << "order " << c.order << " row " << c.row;
}

}  // namespace
