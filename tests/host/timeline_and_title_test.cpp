/*
 * Checks the random title builder and the song position worked out from a millisecond clock. The
 * position table calls the conversion directly, while the timeline cases reach it through small
 * fake clocks, so no test waits for real time.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/clock_timeline.h"
#include "host/console.h"

namespace {

TEST(RandomTitle, EightyCharactersOfTheEightLetters) {
  for (unsigned seed : {0u, 1u, 12345u, 0xFFFFFFFFu}) {
    char title[81];
    // The filler is neither zero nor an allowed letter, so a missing terminator or a skipped
    // position shows up in the checks below.
    std::memset(title, 'x', sizeof title);
    build_random_title(title, seed);
    ASSERT_EQ(std::strlen(title), 80u);
    for (char c : std::string(title)) ASSERT_NE(std::string("ABQRabqr").find(c), std::string::npos) << c;
  }
  char a[81], b[81];
  build_random_title(a, 7);
  build_random_title(b, 8);
  EXPECT_STRNE(a, b);
}

TEST(ClockTimeline, PositionFollowsTheTempoAndTheShortOrders) {
  struct Case {
    uint32_t ms;
    int order, row;
  };
  // Order 7 starts at 42000 ms and lasts 16 * 93.75 = 1500 ms, so order 8 starts at 43500 and
  // order 16, eight full orders later, at 91500.
  const Case cases[] = {
      {0, 0, 0},
      {93, 0, 0},
      {94, 0, 1},                    // 93.75 ms a row
      {6000 - 1, 0, 63},
      {6000, 1, 0},                  // 64 rows an order
      {7 * 6000 + 1500 - 1, 7, 15},  // order 7 has 16 rows
      {7 * 6000 + 1500, 8, 0},
      {91500 - 1, 15, 63},
      {91500, 16, 0},
      {93000 - 1, 16, 15},  // order 16 has 16 rows too
      {93000, 17, 0},
      {115781, 20, 50},
      {115782, 20, 51},  // the end mark, about 116 s in
  };
  for (const Case& c : cases) {
    const SongPosition at = clock_song_position(c.ms);
    EXPECT_EQ(at.order, c.order) << c.ms;
    EXPECT_EQ(at.row, c.row) << c.ms;
  }
}

TEST(ClockTimeline, EndMarkIsOrderTwentyRowFiftyOne) {
  struct NoClock final : TickClock {
    uint32_t tick_ms() override { return 0; }
  } clock;
  ClockTimeline timeline(clock);
  EXPECT_TRUE(timeline.draw(frame_buffer, 0, 0, 19, 63));
  EXPECT_TRUE(timeline.draw(frame_buffer, 0, 0, 20, 50));
  EXPECT_FALSE(timeline.draw(frame_buffer, 0, 0, 20, 51));
  EXPECT_FALSE(timeline.draw(frame_buffer, 0, 0, 21, 0));
}

TEST(ClockTimeline, PositionCountsFromStart) {
  struct StepClock final : TickClock {
    uint32_t now = 0xFFFFF000u;  // wraps during the run
    uint32_t tick_ms() override { return now; }
  } clock;
  ClockTimeline timeline(clock);
  ASSERT_TRUE(timeline.start());
  // The counter passes zero after 4096 ms and reads 1998 here. Unsigned subtraction of the start
  // still gives 6094 ms, which is order 1 and 94 ms, just into row 1.
  clock.now += 6000 + 94;
  const SongPosition at = timeline.position();
  EXPECT_EQ(at.order, 1);
  EXPECT_EQ(at.row, 1);
}

}  // namespace
