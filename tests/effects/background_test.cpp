/*
 * Checks a scrolling background made of cellular automaton rows. ca_emit_row hands out one
 * generation per call; background_advance adds the rows due at a given tick, and background_copy
 * lays the picture out with the newest row at the bottom. The automaton and the picture keep their
 * state between calls, so the fixture resets them before each test. The caller holds the time of
 * the next step, which moves on by 20 ms per row.
 */
#include "effects/background.h"

#include <gtest/gtest.h>

#include <vector>

#include "picture/canvas.h"

namespace {

// Any nonzero pixel counts as live, in ascending order, so the tests must draw in a colour other
// than 0.
std::vector<int> live_cells(const uint32_t* row) {
  std::vector<int> live;
  for (int i = 0; i < frame_width; ++i)
    if (row[i]) live.push_back(i);
  return live;
}

class BackgroundTest : public ::testing::Test {
 protected:
  void SetUp() override { background_reset(); }
  FrameBuffer frame{};
  const uint32_t* frame_row(int y) const { return &frame.pixels[y * frame_width]; }
};

TEST_F(BackgroundTest, FirstGenerationsGrowFromTheCentreCell) {
  // Left uninitialised: ca_emit_row has to write the dead cells too.
  uint32_t row[frame_width];
  ca_emit_row(row, 1, 0);
  EXPECT_EQ(live_cells(row), (std::vector<int>{160}));
  ca_emit_row(row, 1, 0);
  EXPECT_EQ(live_cells(row), (std::vector<int>{159, 161}));
  ca_emit_row(row, 1, 0);
  // Cell 160 is dark here because both its neighbours were lit; a cell lights when exactly one
  // was.
  EXPECT_EQ(live_cells(row), (std::vector<int>{158, 162}));
  ca_emit_row(row, 1, 0);
  EXPECT_EQ(live_cells(row), (std::vector<int>{157, 159, 161, 163}));
}

TEST_F(BackgroundTest, EdgeCellsNeverLightAndThePatternFoldsBack) {
  uint32_t row[frame_width];
  // Growing one cell per side, the pattern first gets to cell 318 in generation 158; the flag
  // proves the edges were really put to the test.
  bool reached_border = false;
  for (int generation = 0; generation < 2000; ++generation) {
    ca_emit_row(row, 1, 0);
    ASSERT_EQ(row[0], 0u) << generation;
    ASSERT_EQ(row[319], 0u) << generation;
    if (row[1] || row[318]) reached_border = true;
  }
  EXPECT_TRUE(reached_border);
  EXPECT_FALSE(live_cells(row).empty());
}

TEST_F(BackgroundTest, FirstRowLandsAtTheBottomAndTheRestIsBlack) {
  uint32_t next_step_ms = 1000;
  background_advance(next_step_ms, 1000, 0xFFFFFF);  // nothing is due yet
  EXPECT_EQ(next_step_ms, 1000u);
  // A step is due only once the tick is past it: 1000 adds nothing, 1001 adds one row.
  background_advance(next_step_ms, 1001, 0x123456);
  EXPECT_EQ(next_step_ms, 1020u);
  background_copy(frame);
  EXPECT_EQ(live_cells(frame_row(199)), (std::vector<int>{160}));
  EXPECT_EQ(frame_row(199)[160], 0x123456u);
  for (int y = 0; y < 199; ++y) ASSERT_TRUE(live_cells(frame_row(y)).empty()) << y;
}

TEST_F(BackgroundTest, SlowFrameCatchesUpAndScrollsByTheStepsDue) {
  uint32_t next_step_ms = 0;
  background_advance(next_step_ms, 1, 1);  // generation 0 at the bottom
  background_copy(frame);
  std::vector<std::vector<int>> before;
  for (int y = 0; y < frame_height; ++y) before.push_back(live_cells(frame_row(y)));

  // A frame that took 100 ms: five rows, all in the colour of that frame.
  background_advance(next_step_ms, 101, 2);
  // Steps at 20, 40, 60, 80 and 100 lie before 101, which makes five.
  EXPECT_EQ(next_step_ms, 120u);
  background_copy(frame);
  for (int y = 0; y + 5 < frame_height; ++y) ASSERT_EQ(live_cells(frame_row(y)), before[y + 5]) << y;
  EXPECT_EQ(live_cells(frame_row(194)), (std::vector<int>{160}));
  EXPECT_EQ(frame_row(194)[160], 1u);
  for (int y = 195; y < frame_height; ++y) {
    for (int x : live_cells(frame_row(y))) ASSERT_EQ(frame_row(y)[x], 2u);
  }

  // A frame of one second: fifty rows.
  background_advance(next_step_ms, 1101, 3);
  EXPECT_EQ(next_step_ms, 1120u);
  background_copy(frame);
  // Generation 0 moved from row 199 to 194, then fifty further up.
  EXPECT_EQ(live_cells(frame_row(144)), (std::vector<int>{160}));
}

TEST_F(BackgroundTest, RingWrapsAfterTwoHundredRows) {
  uint32_t next_step_ms = 0;
  // The tick is 4001, so the steps at 0, 20 and on to 4000 are due.
  background_advance(next_step_ms, 201 * 20 - 19, 1);  // 201 generations
  background_copy(frame);
  // Generation 0 has left the top; generation 1 (159, 161) is the oldest.
  EXPECT_EQ(live_cells(frame_row(0)), (std::vector<int>{159, 161}));
}

TEST_F(BackgroundTest, SteppingGoesOnWhenTheTickCountWraps) {
  uint32_t next_step_ms = 0xFFFFFFF0u;
  background_advance(next_step_ms, 0xFFFFFFF1u, 1);
  // The next step is now 4 while the tick is still 0xFFFFFFF1. A plain less-than would call it due
  // again and add rows for millions of steps, so the comparison has to survive the wrap.
  EXPECT_EQ(next_step_ms, 0x00000004u);
  background_advance(next_step_ms, 0x00000030u, 1);  // 44 ms later: three rows
  EXPECT_EQ(next_step_ms, 0x00000040u);
}

}  // namespace
