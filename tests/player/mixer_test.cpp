// The mixer against independent expectations: sample points reproduced at
// step 1.0, loop walks, ramps, the stereo sides and the PCM conversion.
#include "player/mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr uint64_t one = uint64_t{1} << 32;

// A sample that owns its points, laid out as the loader leaves them: the
// points, then 8 zero points (or a guard copy at the loop end).
struct OwnedSample {
  std::vector<int16_t> points;
  Sample sample{};

  OwnedSample(std::vector<int16_t> values, uint8_t loop_kind = 1, uint32_t loop_start = 0,
              uint32_t loop_length = 0)
      : points(std::move(values)) {
    const auto length = static_cast<uint32_t>(points.size());
    points.resize(length + 8, 0);
    sample.length = length;
    sample.loop_kind = loop_kind;
    if (loop_kind == 1) {
      sample.loop_start = 0;
      sample.loop_length = length;
    } else {
      sample.loop_start = loop_start;
      sample.loop_length = loop_length;
      const uint32_t end = loop_start + loop_length;
      points[end] = loop_kind == 2 ? points[loop_start] : points[end - 1];
    }
    sample.data = points.data();
    sample.bits = 16;
    sample.volume = 64;
  }
};

class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override { mixer_setup(44100); }

  // Voice 0 playing `s` at constant gain, no ramp pending.
  MixerVoice& settled_voice(const Sample& s, int first, int second, uint64_t step = one) {
    MixerVoice& v = mixer_voices[0];
    v.sample = &s;
    v.step = step;
    v.position = 0;
    v.direction = voice_forward;
    v.target_first = v.ramp_target_first = first;
    v.target_second = v.ramp_target_second = second;
    v.current_first = 256 * first;
    v.current_second = 256 * second;
    v.ramp_left = 0;
    return v;
  }

  // Mixes `frames` frames and returns the left values (the second gain).
  std::vector<float> mix_left(int frames) {
    std::vector<float> out(2 * frames, 0.0f);
    mix_voices(out.data(), frames);
    std::vector<float> left(frames);
    for (int i = 0; i < frames; ++i) left[i] = out[2 * i];
    return left;
  }
};

TEST_F(MixerTest, SetupGivesIndicesUnitStepAndRampLength) {
  EXPECT_EQ(ramp_length(), 128);
  EXPECT_EQ(mixer_voices[63].index, 63);
  EXPECT_EQ(mixer_voices[5].step, one);
  EXPECT_EQ(mixer_voices[5].sample, nullptr);
  mixer_setup(22050);
  EXPECT_EQ(ramp_length(), 64);
}

// Step 1.0 at constant gain adds every point once; panning follows the XM
// convention: the first gain lands in the right sample, the second in the left.
TEST_F(MixerTest, UnitStepReproducesPointsOnBothSides) {
  OwnedSample s({100, -200, 300, 32767, -32768, 7});
  settled_voice(s.sample, 127, 51);
  std::vector<float> out(12, 0.0f);
  mix_voices(out.data(), 6);
  for (int i = 0; i < 6; ++i) {
    const float p = s.points[i];
    EXPECT_FLOAT_EQ(out[2 * i], p * (51.0f / 255.0f)) << i;
    EXPECT_FLOAT_EQ(out[2 * i + 1], p * (127.0f / 255.0f)) << i;
  }
}

TEST_F(MixerTest, HalfStepInterpolates) {
  OwnedSample s({0, 1000, 2000});
  settled_voice(s.sample, 0, 255, one / 2);
  const std::vector<float> left = mix_left(5);
  const std::vector<float> expected = {0, 500, 1000, 1500, 2000};
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(left[i], expected[i]) << i;
}

TEST_F(MixerTest, LooplessSampleEndsAndLeavesRestUntouched) {
  std::vector<int16_t> points;
  for (int i = 1; i <= 10; ++i) points.push_back(static_cast<int16_t>(i * 100));
  OwnedSample s(points);
  settled_voice(s.sample, 0, 255);
  std::vector<float> out(32, -1.0f);
  for (int i = 0; i < 10; ++i) out[2 * i] = 0.0f;
  mix_voices(out.data(), 16);
  for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(out[2 * i], (i + 1) * 100.0f);
  for (int i = 10; i < 16; ++i) EXPECT_FLOAT_EQ(out[2 * i], -1.0f) << "frame " << i;
  EXPECT_EQ(mixer_voices[0].sample, nullptr);
  EXPECT_EQ(mixer_voices[0].position, 0u);
}

TEST_F(MixerTest, EmptySampleStopsWithoutReading) {
  Sample empty{};
  settled_voice(empty, 127, 127);
  std::vector<float> out(8, 0.0f);
  mix_voices(out.data(), 4);
  EXPECT_EQ(mixer_voices[0].sample, nullptr);
  for (float v : out) EXPECT_EQ(v, 0.0f);
}

// Point index visited by each frame, read back from the output: point i
// holds the value i, gain 255 on the left.
std::vector<int> visited_points(const std::vector<float>& left) {
  std::vector<int> visits;
  for (float v : left) visits.push_back(static_cast<int>(std::lround(v)));
  return visits;
}

TEST_F(MixerTest, ForwardLoopRevisitsLoopPoints) {
  OwnedSample s({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 2, 4, 4);
  settled_voice(s.sample, 0, 255);
  const std::vector<int> visits = visited_points(mix_left(20));
  const std::vector<int> expected = {0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7};
  EXPECT_EQ(visits, expected);
}

TEST_F(MixerTest, PingPongLoopBouncesInsideTheLoop) {
  OwnedSample s({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 4, 2, 4);  // loop 2..6
  settled_voice(s.sample, 0, 255);
  const std::vector<float> left = mix_left(40);
  // Forward 0..5, then backward just below each point (the mirror sits
  // 2^-32 inside the end), so the values are a hair under 5, 4, 3, 2 ...
  const std::vector<int> first = {0, 1, 2, 3, 4, 5};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(left[i], first[i]) << i;
  for (int i = 6; i < 40; ++i) {
    EXPECT_GE(left[i], 1.99f) << i;
    EXPECT_LE(left[i], 6.0f) << i;
  }
  EXPECT_NE(mixer_voices[0].sample, nullptr);
  const uint32_t point = static_cast<uint32_t>(mixer_voices[0].position >> 32);
  EXPECT_GE(point, 1u);
  EXPECT_LT(point, 6u);
}

// A ping-pong loop starting at point 0 reflects to just below point 0; the
// read there must stay inside the data (ASan would catch point -1).
TEST_F(MixerTest, PingPongFromPointZeroNeverReadsBeforeTheData) {
  OwnedSample owned({500, 400, 300, 200}, 4, 0, 4);
  const Sample& s = owned.sample;
  for (uint64_t step : {one, one / 3, one + one / 7, 3 * one}) {
    settled_voice(s, 0, 255, step);
    std::vector<float> left = mix_left(500);
    for (float v : left) {
      EXPECT_GE(v, 199.0f);
      EXPECT_LE(v, 501.0f);
    }
    EXPECT_LT(mixer_voices[0].position >> 32, 4u);
  }
}

// Steps far wider than the loop (256 points a frame and more) still land
// inside it, in bounded time.
TEST_F(MixerTest, WideStepsStayInsideLoops) {
  OwnedSample forward({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 2, 4, 4);
  OwnedSample bounce({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 4, 4, 4);
  for (const Sample* s : {&forward.sample, &bounce.sample}) {
    for (uint64_t step : {300 * one, (uint64_t{1} << 20) * one + 12345, ~uint64_t{0} >> 1}) {
      settled_voice(*s, 0, 255, step);
      const std::vector<float> left = mix_left(64);
      for (float v : left) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 8.0f);
      }
      ASSERT_NE(mixer_voices[0].sample, nullptr);
      EXPECT_GE(mixer_voices[0].position >> 32, 3u);
      EXPECT_LT(mixer_voices[0].position >> 32, 8u);
    }
  }
}

// A loop end past the sample's points (a damaged module) is read as ending
// at the last point.
TEST_F(MixerTest, LoopEndPastTheDataIsPulledBack) {
  OwnedSample s({1, 2, 3, 4});
  s.sample.loop_kind = 2;
  s.sample.loop_start = 2;
  s.sample.loop_length = 1000;
  settled_voice(s.sample, 0, 255);
  const std::vector<int> visits = visited_points(mix_left(12));
  for (int i = 4; i < 12; ++i) EXPECT_GE(visits[i], 3) << i;
}

TEST_F(MixerTest, NewNoteRampsLinearlyOverRampLength) {
  std::vector<int16_t> flat(400, 10000);
  OwnedSample s(flat);
  MixerVoice& v = settled_voice(s.sample, 0, 127);
  v.current_first = v.current_second = 0;
  const std::vector<float> left = mix_left(200);
  for (int i = 0; i < 128; ++i) {
    const float gain = 127.0f / 255.0f * static_cast<float>(i) / 128.0f;
    EXPECT_NEAR(left[i], 10000.0f * gain, 0.5f) << i;
  }
  for (int i = 128; i < 200; ++i) EXPECT_FLOAT_EQ(left[i], 10000.0f * (127.0f / 255.0f)) << i;
  EXPECT_EQ(v.current_second, 256 * 127);
  EXPECT_EQ(v.ramp_left, 0);
}

TEST_F(MixerTest, TargetChangeMidRampRestartsFromCurrentGain) {
  std::vector<int16_t> flat(600, 10000);
  OwnedSample s(flat);
  MixerVoice& v = settled_voice(s.sample, 0, 127);
  v.current_first = v.current_second = 0;
  mix_left(64);  // half way up
  const float halfway = static_cast<float>(v.current_second) / 256.0f;
  EXPECT_NEAR(halfway, 63.5f, 0.5f);
  v.target_second = 0;  // now fade out
  const std::vector<float> left = mix_left(200);
  EXPECT_NEAR(left[0], 10000.0f * halfway / 255.0f, 1.0f);
  EXPECT_GT(left[0], left[64]);
  EXPECT_NEAR(left[127], 0.0f, 40.0f);
  for (int i = 128; i < 200; ++i) EXPECT_EQ(left[i], 0.0f) << i;
}

TEST_F(MixerTest, ConvertRoundsHalfToEvenAndClips) {
  const std::vector<float> in = {32767.6f, 40000.0f, -40000.0f, 2.5f, 3.5f, -2.5f, -0.4f, 1.5f};
  const std::vector<int16_t> expected = {32767, 32767, -32768, 2, 4, -2, 0, 2};
  std::vector<int16_t> out(in.size(), 99);
  convert_to_pcm16(out.data(), in.data(), 4);
  EXPECT_EQ(out, expected);
  convert_to_pcm16(out.data(), in.data(), 0);
  convert_to_pcm16(nullptr, in.data(), 4);
  EXPECT_EQ(out, expected);
}

// Buffers long enough for the wide conversion paths and every tail length:
// each value lands in its own place with the same rounding and clipping.
TEST_F(MixerTest, ConvertKeepsOrderAndRulesAtEveryLength) {
  const float edges[] = {32767.6f, 40000.0f, -40000.0f, 2.5f, 3.5f, -2.5f, -0.4f, 1.5f, -32768.5f};
  for (int frames = 1; frames <= 41; ++frames) {
    std::vector<float> in(2 * static_cast<size_t>(frames));
    for (size_t i = 0; i < in.size(); ++i) {
      in[i] = i % 3 == 0 ? edges[i % 9] : static_cast<float>(i) * 517.25f - 9000.0f;
    }
    std::vector<int16_t> out(in.size() + 4, 99);
    convert_to_pcm16(out.data(), in.data(), frames);
    for (size_t i = 0; i < in.size(); ++i) {
      const float clipped = std::fmin(std::fmax(in[i], -32768.0f), 32767.0f);
      EXPECT_EQ(out[i], static_cast<int16_t>(std::nearbyint(clipped))) << frames << " " << i;
    }
    for (size_t i = in.size(); i < out.size(); ++i) EXPECT_EQ(out[i], 99) << frames;
  }
}

}  // namespace
