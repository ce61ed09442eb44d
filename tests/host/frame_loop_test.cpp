#include "host/frame_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/background.h"

namespace {

using Log = std::vector<std::string>;

class FakeConverter final : public TextModeConverter {
 public:
  FakeConverter(Log& log, std::string name, uint16_t mark) : log_(log), name_(std::move(name)), mark_(mark) {}
  uint16_t cell_for_colour(int, int, int) override { return mark_; }
  void build(unsigned options) override {
    log_.push_back("build " + name_);
    EXPECT_EQ(options, 0xFFFFu);
  }
  void convert_1x1(const uint32_t*, const CellRect*, int, int, int, uint16_t*) override { ADD_FAILURE(); }
  void convert_2x2(const uint32_t*, const CellRect*, int, int, int, uint16_t*) override { ADD_FAILURE(); }
  void convert_4x4(const uint32_t* pixels, const CellRect* rect, int pitch, int cell_x, int cell_y,
                   uint16_t* cells) override {
    EXPECT_EQ(pixels, frame_buffer.pixels);
    EXPECT_EQ(rect->x0, 0);
    EXPECT_EQ(rect->y0, 0);
    EXPECT_EQ(rect->x1, 320);
    EXPECT_EQ(rect->y1, 200);
    EXPECT_EQ(pitch, 320);
    EXPECT_EQ(cell_x, 0);
    EXPECT_EQ(cell_y, 0);
    for (int i = 0; i < cell_count; ++i) cells[i] = mark_;
  }

 private:
  Log& log_;
  std::string name_;
  uint16_t mark_;
};

constexpr uint16_t mono_mark = 'M';
constexpr uint16_t colour_mark = 'C';

struct VirtualClock final : TickClock {
  uint32_t now = 5000;
  uint32_t tick_ms() override { return now; }
};

struct FakeConsole final : ConsolePresenter {
  explicit FakeConsole(Log& log) : log(log) {}
  void console_setup() override { log.push_back("setup"); }
  bool console_set_title(const char* text) override {
    log.push_back(std::string("title ") + text);
    return true;
  }
  void present_cells(const CellBuffer& cells) override {
    log.push_back("present");
    shown.push_back(cells.cells[0]);
  }
  int64_t display_delay_us() override { return delay_us; }
  Log& log;
  int64_t delay_us = 0;
  std::vector<uint16_t> shown;  // cell 0 of every frame shown
};

struct ScriptedKeys final : KeyTest {
  int true_from_call = -1;  // -1: never
  int calls = 0;
  bool key_pressed() override { return true_from_call >= 0 && calls++ >= true_from_call; }
};

// The frame of gen 0 (the lone live cell at x 160) on screen: how many
// automaton rows have been emitted so far, 0 if none.
int rows_emitted(const FrameBuffer& frame) {
  for (int y = 0; y < frame_height; ++y) {
    const uint32_t* row = &frame.pixels[y * frame_width];
    int live = 0;
    for (int x = 0; x < frame_width; ++x) live += row[x] != 0;
    if (live == 1 && row[160] != 0) return frame_height - y;
  }
  return 0;
}

struct DrawCall {
  uint32_t now_ms, elapsed_ms;
  int order, row, rows_emitted;
  uint32_t live_colour;
};

// Frame i is at positions[i] (the last one repeats); draw returns false on
// frame end_frame; after each draw the clock moves on by frame_ms[i] (the
// last one repeats).
struct ScriptedTimeline final : DemoTimeline {
  ScriptedTimeline(Log& log, VirtualClock& clock) : log(log), clock(clock) {}
  bool start() override {
    log.push_back("start");
    clock.now += start_ms;
    return start_result;
  }
  SongPosition position() override {
    log.push_back("position");
    return positions[std::min(frame, positions.size() - 1)];
  }
  SongPosition position_ahead(int64_t ahead_us) override {
    aheads.push_back(ahead_us);
    return position();
  }
  bool draw(FrameBuffer& f, uint32_t now_ms, uint32_t elapsed_ms, int order, int row) override {
    log.push_back("draw");
    uint32_t live = 0;
    for (uint32_t p : f.pixels) live |= p;
    draws.push_back({now_ms, elapsed_ms, order, row, rows_emitted(f), live});
    clock.now += frame_ms[std::min(frame, frame_ms.size() - 1)];
    return frame++ != end_frame;
  }
  void first_frame_shown() override {
    log.push_back("first frame shown");
    clock.now += first_frame_shown_ms;
  }
  void stop() override { log.push_back("stop"); }

  Log& log;
  VirtualClock& clock;
  std::vector<SongPosition> positions{{0, 0}};
  std::vector<uint32_t> frame_ms{10};
  size_t end_frame = 3;
  uint32_t start_ms = 0;
  uint32_t first_frame_shown_ms = 0;  // such as the time the music takes to start
  bool start_result = true;
  size_t frame = 0;
  std::vector<DrawCall> draws;
  std::vector<int64_t> aheads;  // of every position asked for
};

class FrameLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { background_reset(); }
  int run() { return demo_run_with(timeline, ports, mono, colour); }

  Log log;
  VirtualClock clock;
  FakeConsole console{log};
  ScriptedKeys keys;
  ScriptedTimeline timeline{log, clock};
  FakeConverter mono{log, "mono", mono_mark};
  FakeConverter colour{log, "colour", colour_mark};
  FrameLoopPorts ports{console, clock, &keys};
};

TEST_F(FrameLoopTest, StartUpFramesAndShutdownInOrder) {
  timeline.end_frame = 1;
  EXPECT_EQ(run(), 2);
  // Work left for later starts once the first frame is out, and only then.
  const Log expected = {"build mono", "build colour", "start",   "position", "draw", "present",
                        "first frame shown", "position", "draw", "present", "stop"};
  EXPECT_EQ(log, expected);
}

TEST_F(FrameLoopTest, FailedStartShowsNoFrameAndDoesNotStop) {
  timeline.start_result = false;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(log, (Log{"build mono", "build colour", "start"}));
}

TEST_F(FrameLoopTest, EachFrameUsesTheConverterOfItsPosition) {
  timeline.positions = {{0, 0}, {4, 31}, {4, 40}, {5, 40}, {7, 8}, {3, 8}};
  timeline.end_frame = 5;
  run();
  EXPECT_EQ(console.shown,
            (std::vector<uint16_t>{colour_mark, mono_mark, colour_mark, mono_mark, colour_mark, mono_mark}));
}

// The position is asked for the moment the frame will be seen: the time the
// frames take to make (smoothed), plus the console's share.
TEST_F(FrameLoopTest, PositionIsReadForTheMomentTheFrameIsSeen) {
  timeline.frame_ms = {8};
  timeline.end_frame = 12;
  console.delay_us = 3000;
  run();
  ASSERT_EQ(timeline.aheads.size(), 13u);
  EXPECT_EQ(timeline.aheads.front(), 3000);  // nothing measured yet
  for (size_t i = 1; i < timeline.aheads.size(); ++i) EXPECT_GE(timeline.aheads[i], timeline.aheads[i - 1]);
  EXPECT_NEAR(static_cast<double>(timeline.aheads.back()), 3000 + 8000, 500);
}

TEST_F(FrameLoopTest, EndMarkFrameIsStillConvertedAndShown) {
  timeline.positions = {{3, 0}, {3, 8}};
  timeline.end_frame = 1;
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(console.shown.back(), mono_mark);
  EXPECT_EQ(log.back(), "stop");
}

TEST_F(FrameLoopTest, KeyEndsTheLoopAfterTheCurrentFrame) {
  timeline.end_frame = 1000;
  keys.true_from_call = 4;  // the fifth frame sees the key
  EXPECT_EQ(run(), 5);
  EXPECT_EQ(log.back(), "stop");
}

TEST_F(FrameLoopTest, KeyPressedDuringStartUpEndsAfterTheFirstFrame) {
  timeline.end_frame = 1000;
  timeline.start_ms = 30000;  // instruments take long to render
  keys.true_from_call = 0;
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(log, (Log{"build mono", "build colour", "start", "position", "draw", "present",
                      "first frame shown", "stop"}));
}

TEST_F(FrameLoopTest, NoKeyboardRunsToTheEndMark) {
  FrameLoopPorts no_keys{console, clock, nullptr};
  timeline.end_frame = 20;
  EXPECT_EQ(demo_run_with(timeline, no_keys, mono, colour), 21);
}

TEST_F(FrameLoopTest, TimesCountFromTheFirstFrameAndTheBackgroundFollowsTheClock) {
  timeline.start_ms = 30000;  // the clock at start() is not the origin
  timeline.frame_ms = {5, 1000, 30, 40};
  timeline.positions = {{0, 0}, {0, 1}, {5, 2}, {20, 0}};
  timeline.end_frame = 3;
  run();
  ASSERT_EQ(timeline.draws.size(), 4u);
  const uint32_t origin = 5000 + 30000;
  const uint32_t expected_now[] = {origin, origin + 5, origin + 1005, origin + 1035};
  const int expected_rows[] = {0, 1, 51, 52};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(timeline.draws[i].now_ms, expected_now[i]) << i;
    EXPECT_EQ(timeline.draws[i].elapsed_ms, expected_now[i] - origin) << i;
    EXPECT_EQ(timeline.draws[i].rows_emitted, expected_rows[i]) << i;
  }
  // Rows emitted in a frame take that frame's colour; at order 20 they are black.
  EXPECT_EQ(timeline.draws[1].live_colour, background_colour(1, 0));
  EXPECT_EQ(timeline.draws[2].live_colour, background_colour(1, 0) | background_colour(2, 5));
  EXPECT_EQ(timeline.draws[2].order, 5);
  EXPECT_EQ(timeline.draws[2].row, 2);
}

// What the timeline does once the first frame is out (the live show starts
// its music then) does not count as show time: the next frame's times and
// the background go on from the first frame as if it had taken no time.
TEST_F(FrameLoopTest, TimeSpentOnceTheFirstFrameIsOutIsNotShowTime) {
  timeline.frame_ms = {5, 1000, 30};
  timeline.positions = {{0, 0}, {0, 1}, {0, 2}};
  timeline.end_frame = 2;
  timeline.first_frame_shown_ms = 250;
  run();
  ASSERT_EQ(timeline.draws.size(), 3u);
  const uint32_t origin = 5000;
  EXPECT_EQ(timeline.draws[1].now_ms, origin + 5 + 250);
  EXPECT_EQ(timeline.draws[1].elapsed_ms, 5u);
  EXPECT_EQ(timeline.draws[2].elapsed_ms, 1005u);
  EXPECT_EQ(timeline.draws[1].rows_emitted, 1);
  EXPECT_EQ(timeline.draws[2].rows_emitted, 51);
}

}  // namespace
