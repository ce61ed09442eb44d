#include "host/host_main.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/background.h"
#include "support/clock_timeline.h"

namespace {

struct RecordingConsole final : ConsolePresenter {
  void console_setup() override { calls.push_back("setup"); }
  bool console_set_title(const char* text) override {
    calls.push_back(std::string("title ") + text);
    return true;
  }
  void present_cells(const CellBuffer& cells) override {
    calls.push_back("present");
    last_frame = cells;
  }
  std::vector<std::string> calls;
  CellBuffer last_frame{};
};

// Each read moves the clock on by a frame's worth.
struct SteppingClock final : TickClock {
  uint32_t now = 1000;
  uint32_t step = 0;
  uint32_t tick_ms() override { return now += step; }
};

TEST(HostMain, ConsoleSetUpThenRunTitleThenFramesAndExitZero) {
  background_reset();
  RecordingConsole console;
  SteppingClock clock;
  clock.step = 400;  // the stand-in timeline reaches its end mark in a few hundred frames
  ClockTimeline timeline(clock);
  const FrameLoopPorts ports{console, clock, nullptr};
  EXPECT_EQ(host_main(timeline, ports), 0);

  ASSERT_GE(console.calls.size(), 3u);
  EXPECT_EQ(console.calls[0], "setup");
  EXPECT_EQ(console.calls[1], std::string("title ") + run_title);
  EXPECT_EQ(console.calls.back(), "present");
  // The last frame is at order 20: the background is black, so every cell
  // of the colour converter's picture is black on black.
  for (uint16_t cell : console.last_frame.cells) ASSERT_EQ(cell >> 8, 0) << std::hex << cell;
}

}  // namespace
