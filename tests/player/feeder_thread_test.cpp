// The feeder thread against a manual device while the main thread moves the
// play position and reads the heard order and row, as the host does. Run
// under ThreadSanitizer (ctest -L tsan) it proves the hand-shake race-free.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "player/audio_output.h"
#include "support/xm_writer.h"

namespace {

TEST(FeederThread, FollowsTheDeviceAndStopsCleanly) {
  set_file_callbacks(file_open, file_close, file_read, file_seek, file_tell);
  audio_use_manual_device();
  ASSERT_TRUE(audio_open(44100));

  XmModule m;
  m.channels = 2;
  m.speed = 1;
  m.orders = {0, 1, 0, 1};
  m.patterns = {{.rows = 32}, {.rows = 32}};
  XmInstrument& ins = m.instruments.emplace_back();
  XmSample s;
  s.sixteen_bit = true;
  for (int i = 0; i < 100; ++i) s.points.push_back(static_cast<int16_t>(i * 300 - 15000));
  s.loop = XmLoop::ping_pong;
  s.loop_start = 10;
  s.loop_length = 80;
  ins.samples.push_back(s);
  for (int r = 0; r < 32; r += 2) {
    m.set_cell(0, r, 0, {.note = static_cast<uint8_t>(40 + r), .instrument = 1});
    m.set_cell(1, r, 1, {.note = static_cast<uint8_t>(30 + r), .instrument = 1});
  }
  const std::vector<uint8_t> bytes = xm_write(m);
  Song* song = xm_load(bytes);
  ASSERT_NE(song, nullptr);
  ASSERT_TRUE(player_start(song));
  ManualSoundDevice* device = manual_sound_device();
  ASSERT_NE(device, nullptr);

  const uint64_t block = static_cast<uint64_t>(audio_block_frames());
  uint64_t frames = 0;
  int rows_seen = 0;
  int last_row = -1;
  // Six seconds of positions, three rings, faster than real time.
  for (int step = 0; step < 600; ++step) {
    frames += 441;
    device->set_frames_heard(frames);
    const int row = player_get_row(song);
    const int order = player_get_order(song);
    ASSERT_LT(order, 4);
    ASSERT_LT(row, 32);
    if (row != last_row) ++rows_seen;
    last_row = row;
    // A millisecond: Windows sleeps in whole ones, and half of one is none.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The feeder catches up with the position within a few polls.
  const int playing = static_cast<int>((frames % audio_ring_frames()) / block);
  for (int wait = 0; wait < 400 && audio_heard_block() != playing; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(audio_heard_block(), playing);
  EXPECT_GT(rows_seen, 10);
  EXPECT_TRUE(module_free(song));
  EXPECT_EQ(player_get_order(song), 0);  // nothing plays any more
  audio_close();
}

}  // namespace
