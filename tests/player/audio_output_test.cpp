// The audio output on the manual device: ring geometry, pre-fill, the
// feeder's pass, the records the host reads, the stereo sides of the
// finished PCM and a golden digest of a short render.
#include "player/audio_output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "player/mixer.h"
#include "player/offline_render.h"
#include "support/xm_writer.h"

namespace {

void install_callbacks() { set_file_callbacks(file_open, file_close, file_read, file_seek, file_tell); }

XmInstrument tone_instrument(uint8_t panning = 128) {
  XmInstrument ins;
  XmSample s;
  s.sixteen_bit = true;
  for (int i = 0; i < 64; ++i) s.points.push_back(static_cast<int16_t>(i < 32 ? 12000 : -12000));
  s.loop = XmLoop::forward;
  s.loop_start = 0;
  s.loop_length = 64;
  s.panning = panning;
  ins.samples.push_back(s);
  return ins;
}

// A short tune: two channels, a melody with a tone portamento, a volume
// slide, a key-off with an enveloped fade and a pattern break.
XmModule little_tune() {
  XmModule m;
  m.channels = 2;
  m.orders = {0, 1};
  m.patterns = {{.rows = 16}, {.rows = 16}};
  m.instruments.push_back(tone_instrument(64));
  XmInstrument pad = tone_instrument(200);
  pad.volume_envelope = {.points = {{0, 0}, {8, 64}, {30, 20}}, .sustain = 1, .type = 1 | 2};
  pad.fadeout = 0x200;
  m.instruments.push_back(pad);
  const uint8_t melody[] = {49, 53, 56, 61, 56, 53};
  for (int r = 0; r < 6; ++r) m.set_cell(0, 2 * r, 0, {.note = melody[r], .instrument = 1});
  m.set_cell(0, 12, 0, {.note = 37, .effect = 3, .parameter = 8});
  m.set_cell(0, 0, 1, {.note = 25, .instrument = 2, .volume = 0x40});
  m.set_cell(0, 8, 1, {.volume = 0x6f});
  m.set_cell(0, 10, 1, {.note = 97});
  m.set_cell(1, 0, 0, {.note = 49, .instrument = 1, .effect = 0, .parameter = 0x47});
  m.set_cell(1, 4, 1, {.note = 37, .instrument = 2});
  m.set_cell(1, 8, 0, {.effect = 13, .parameter = 0x04});
  return m;
}

class AudioOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_callbacks();
    audio_use_manual_device();
    ASSERT_TRUE(audio_open(44100));
  }
  void TearDown() override {
    for (Song* s : songs_) module_free(s);
    audio_close();
  }
  Song* load(const XmModule& m) {
    Song* s = xm_load(xm_write(m));
    if (s != nullptr) songs_.push_back(s);
    return s;
  }
  std::vector<Song*> songs_;
};

TEST(AudioOpenTest, GeometryFollowsTheRate) {
  install_callbacks();
  audio_use_manual_device();
  struct Case {
    int rate, block, ring, ramp;
  } cases[] = {{44100, 884, 88400, 128}, {22050, 444, 44400, 64}, {48000, 960, 96000, 139}};
  for (const Case& c : cases) {
    ASSERT_TRUE(audio_open(c.rate));
    EXPECT_EQ(audio_block_frames(), c.block) << c.rate;
    EXPECT_EQ(audio_ring_frames(), c.ring) << c.rate;
    EXPECT_EQ(ramp_length(), c.ramp) << c.rate;
  }
  EXPECT_FALSE(audio_open(49));  // a block of no frames
  audio_close();
}

TEST(AudioOpenTest, NeedsAllFileCallbacksAndADevice) {
  audio_use_manual_device();
  set_file_callbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(audio_open(44100));
  install_callbacks();
  audio_set_device_factory([](int) -> std::unique_ptr<SoundDevice> { return nullptr; });
  EXPECT_FALSE(audio_open(44100));
  audio_use_manual_device();
  EXPECT_TRUE(audio_open(44100));
  audio_close();
}

TEST_F(AudioOutputTest, NullSongs) {
  EXPECT_FALSE(player_start(nullptr));
  EXPECT_FALSE(player_stop(nullptr));
  EXPECT_EQ(player_get_order(nullptr), 0);
  EXPECT_EQ(player_get_row(nullptr), 0);
}

TEST_F(AudioOutputTest, StartPrefillsTheWholeRingOnExactTickFrames) {
  XmModule m = little_tune();
  m.speed = 7;
  Song* song = load(m);
  ASSERT_NE(song, nullptr);
  ASSERT_TRUE(player_start_unfed(song));
  // 125 BPM: ticks of 882 frames; the ring of 88400 frames needed 101 of
  // them and the last has 682 frames still to come.
  EXPECT_EQ(song->tick_samples, 882);
  EXPECT_EQ(song->tick_samples_left, 101 * 882 - 88400);
  EXPECT_EQ(song->tick, 101 % 7);
  EXPECT_EQ(audio_write_block(), 0);
  EXPECT_EQ(audio_heard_block(), 0);
  const PositionRecord first = audio_record(0);
  EXPECT_EQ(first.order, 0);
  EXPECT_EQ(first.row, 0);
  // Truncated per piece: 882 frames add 19 ms, the 2 after them 0.
  EXPECT_EQ(int{first.elapsed}, 19);
  EXPECT_EQ(player_get_order(song), 0);
  EXPECT_EQ(player_get_row(song), 0);
  // Block 99's record: the song position after two seconds of audio.
  EXPECT_EQ(int{audio_record(99).elapsed}, song->elapsed_ms);
}

TEST_F(AudioOutputTest, FeederRendersFinishedBlocksOnly) {
  Song* song = load(little_tune());
  ASSERT_TRUE(player_start_unfed(song));
  ManualSoundDevice* device = manual_sound_device();
  ASSERT_NE(device, nullptr);
  const uint64_t block = static_cast<uint64_t>(audio_block_frames());

  device->set_frames_heard(5 * block + 10);
  feeder_pass();
  EXPECT_EQ(audio_write_block(), 5);
  EXPECT_EQ(audio_heard_block(), 5);
  const int32_t elapsed_5 = audio_record(5).elapsed;
  const int32_t elapsed_4 = audio_record(4).elapsed;
  const int32_t elapsed_6 = audio_record(6).elapsed;

  device->set_frames_heard(6 * block);
  feeder_pass();
  EXPECT_EQ(audio_write_block(), 6);
  EXPECT_EQ(audio_heard_block(), 6);
  EXPECT_EQ(int{audio_record(4).elapsed}, elapsed_4);
  EXPECT_GT(int{audio_record(5).elapsed}, elapsed_5 + 1800);  // one ring later
  EXPECT_EQ(int{audio_record(6).elapsed}, elapsed_6);  // not yet re-rendered

  // Positions far past 2^32 bytes keep working: the count is 64-bit.
  device->set_frames_heard((uint64_t{1} << 34) + 7 * block);
  feeder_pass();
  const int expected = static_cast<int>((((uint64_t{1} << 34) + 7 * block) % 88400) / block);
  EXPECT_EQ(audio_write_block(), expected);
  EXPECT_EQ(audio_heard_block(), expected);
}

TEST_F(AudioOutputTest, HeardRecordFollowsTheSong) {
  XmModule m = little_tune();
  Song* song = load(m);
  ASSERT_TRUE(player_start_unfed(song));
  ManualSoundDevice* device = manual_sound_device();
  const uint64_t block = static_cast<uint64_t>(audio_block_frames());
  // Row r of order 0 starts at frame r x 6 x 882; the row heard while the
  // device plays a block is the one at the end of that block's rendering.
  for (uint64_t b : {1u, 10u, 30u, 60u}) {
    device->set_frames_heard(b * block);
    feeder_pass();
    const uint64_t end_frame = (b + 1) * block;
    EXPECT_EQ(player_get_row(song), static_cast<int>(end_frame / (6 * 882))) << b;
    EXPECT_EQ(player_get_order(song), 0);
  }
}

// The position for a moment ahead is exact to the frame: a row that begins
// inside a block counts from its first frame, not from the block's start or
// end, also across the end of an order.
TEST_F(AudioOutputTest, PositionAheadIsTheRowOfThatFrame) {
  XmModule m = little_tune();
  Song* song = load(m);
  ASSERT_TRUE(player_start_unfed(song));
  ManualSoundDevice* device = manual_sound_device();
  constexpr uint64_t row = 6 * 882;
  struct Case {
    uint64_t heard;
    int64_t ahead_us;
    int order, row;
  };
  const Case cases[] = {
      {0, 0, 0, 0},
      {row - 1, 0, 0, 0},
      {row, 0, 0, 1},
      {row - 441, 10000, 0, 1},       // 10 ms = 441 frames on
      {row - 442, 10000, 0, 0},
      {3 * row + 17, 0, 0, 3},
      {16 * row - 1, 0, 0, 15},
      {16 * row, 0, 1, 0},            // the next order
      {16 * row - 200, 20000, 1, 0},  // ahead across the end of the order
  };
  for (const Case& c : cases) {
    device->set_frames_heard(c.heard);
    feeder_pass();
    const PositionRecord at = player_get_position_ahead(song, c.ahead_us);
    EXPECT_EQ(at.order, c.order) << c.heard << " + " << c.ahead_us << " us";
    EXPECT_EQ(at.row, c.row) << c.heard << " + " << c.ahead_us << " us";
  }
  // At most a second ahead is looked at: further, a slot may not hold its
  // block yet.
  const PositionRecord second = player_get_position_ahead(song, 1000000);
  const PositionRecord far = player_get_position_ahead(song, 5000000);
  EXPECT_EQ(far.order, second.order);
  EXPECT_EQ(far.row, second.row);
}

// Panning 0 is heard on the left only, 255 on the right only, in the
// finished PCM.
TEST_F(AudioOutputTest, PanningSidesInThePcm) {
  struct Case {
    uint8_t panning;
    bool left, right;
  } cases[] = {{0, true, false}, {255, false, true}, {128, true, true}};
  for (const Case& c : cases) {
    XmModule m;
    m.channels = 1;
    m.patterns.push_back({.rows = 16});
    m.instruments.push_back(tone_instrument(c.panning));
    m.set_cell(0, 0, 0, {.note = 49, .instrument = 1});
    Song* song = load(m);
    ASSERT_TRUE(player_start_unfed(song));
    const int16_t* ring = audio_pcm_ring();
    int64_t left = 0, right = 0;
    for (int i = 0; i < audio_ring_frames(); ++i) {
      left += std::abs(ring[2 * i]);
      right += std::abs(ring[2 * i + 1]);
    }
    EXPECT_EQ(left > 0, c.left) << int(c.panning);
    EXPECT_EQ(right > 0, c.right) << int(c.panning);
    ASSERT_TRUE(player_stop(song));
  }
}

TEST_F(AudioOutputTest, StopAndRestartWithAnotherSong) {
  Song* first = load(little_tune());
  Song* second = load(little_tune());
  ASSERT_TRUE(player_start_unfed(first));
  // Stopping a song that is not playing leaves the playing one alone.
  EXPECT_TRUE(player_stop(second));
  EXPECT_NE(audio_pcm_ring(), nullptr);
  ASSERT_TRUE(player_start_unfed(second));
  module_free(first);  // its voices were reset by the restart
  songs_.erase(songs_.begin());
  manual_sound_device()->set_frames_heard(50 * 884);
  feeder_pass();
  EXPECT_EQ(audio_heard_block(), 50);
  EXPECT_TRUE(player_stop(second));
  EXPECT_TRUE(player_stop(second));
  EXPECT_EQ(player_get_order(second), 0);
}

uint64_t digest_of(const std::vector<int16_t>& pcm) {
  uint64_t h = 1469598103934665603ull;
  for (int16_t v : pcm) {
    h = (h ^ static_cast<uint16_t>(v)) * 1099511628211ull;
  }
  return h;
}

bool collect(void* context, const int16_t* frames, int count) {
  auto* pcm = static_cast<std::vector<int16_t>*>(context);
  pcm->insert(pcm->end(), frames, frames + 2 * count);
  return true;
}

// Catches any change to the rendered sound of the little tune; update the
// digest only for an intended change of the player's output.
TEST_F(AudioOutputTest, GoldenDigestOfThreeSeconds) {
  Song* song = load(little_tune());
  std::vector<int16_t> pcm;
  EXPECT_EQ(render_offline(song, 3 * 44100, false, collect, &pcm), 3u * 44100);
  int64_t energy = 0;
  for (int16_t v : pcm) energy += std::abs(v);
  EXPECT_GT(energy, 0);
  EXPECT_EQ(digest_of(pcm), 0x577fef1f1c71984cull) << std::hex << digest_of(pcm);
}

TEST_F(AudioOutputTest, OfflineRenderStopsWhereTheSongRepeats) {
  XmModule m = little_tune();
  m.restart_position = 1;
  Song* song = load(m);
  std::vector<int16_t> pcm;
  const uint64_t frames = render_offline(song, 60 * 44100, true, collect, &pcm);
  // Order 0 plays 16 rows, order 1 rows 0..8, whose break leads back to
  // order 0: 25 rows of 6 ticks of 882 frames. The block in which the jump
  // shows is left out.
  const uint64_t expected = 25 * 6 * 882;
  EXPECT_LE(frames, expected);
  EXPECT_GT(frames, expected - 884);
  EXPECT_EQ(frames % 884, 0u);
}

}  // namespace
