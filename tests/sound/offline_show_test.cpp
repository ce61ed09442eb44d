// The whole show's sound path, without a terminal: the show's timeline
// opened as the program opens it (early, on the start-up path), playing
// through a stand-in device that misbehaves in every way in turn. The song
// position follows the monotonic clock throughout and the end mark is
// reached on time, about 115.8 s after the music starts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "host/show_script.h"
#include "host/show_timeline.h"
#include "platform/shared/audio_devices.h"
#include "player/audio_output.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool at_end_mark(const SongPosition& at) {
  const OrderScript* script = script_for_order(at.order);
  return script != nullptr && script->end_mark_row >= 0 && at.row >= script->end_mark_row;
}

TEST(OfflineShow, EveryFaultInTurnAndTheEndMarkOnTime) {
  setenv("QELV4_LIBASOUND", QELV4_STAND_IN_LIBRARY, 1);
  // Counted from the first open: a few seconds of each fault, sound
  // between them.
  setenv("QELV4_STAND_IN", "races:8000:9000,absurd:20000:21000,blocks:35000:38000,fails:60000:61000", 1);
  unsetenv("QELV4_STAND_IN_EPOCH_NS");
  platform_audio_install();
  platform_audio_open_early(44100);

  ShowTimeline timeline;
  ASSERT_TRUE(timeline.start());
  ASSERT_TRUE(timeline.start_music());
  const Clock::time_point start = Clock::now();
  double before = 0, before_at = 0;
  double most_ahead = -1, most_behind = 0, largest_step = 0;
  double ended_at = 0;
  while (seconds_since(start) < 125) {
    const SongPosition at = timeline.position();
    const double now = seconds_since(start);
    const double heard = static_cast<double>(audio_frames_heard()) / 44100;
    most_ahead = std::max(most_ahead, heard - now);
    most_behind = std::max(most_behind, now - heard);
    // Beyond the time between the two looks.
    largest_step = std::max(largest_step, (heard - before) - (now - before_at));
    EXPECT_GE(heard, before) << "at " << now << " s";
    before = heard;
    before_at = now;
    if (at_end_mark(at)) {
      ended_at = now;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  timeline.stop();

  EXPECT_NEAR(ended_at, 115.8, 0.2);
  EXPECT_LT(most_ahead, 0.001);
  EXPECT_LT(most_behind, 0.75);
  EXPECT_LT(largest_step, 0.045);
  const std::string report = audio_sound_report();
  EXPECT_EQ(report.rfind("sound stopped at ", 0), 0u) << report;
  EXPECT_NE(report.find("resumed at"), std::string::npos) << report;
  EXPECT_EQ(report.find("silence"), std::string::npos) << report;
  RecordProperty("report", report);
}

}  // namespace
