// The silent clock and the fallback when ALSA has no usable default device.
#include "platform/shared/audio_devices.h"
#include "support/program_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

TEST(SilentClock, AdvancesWithTheMonotonicClock) {
  std::unique_ptr<SoundDevice> device = open_silent_clock_device(44100);
  ASSERT_NE(device, nullptr);
  device->start(nullptr, 88400);
  const uint64_t first = device->frames_heard();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const uint64_t later = device->frames_heard();
  EXPECT_GE(later - first, 44100u * 19 / 100);  // at least 190 ms passed
  EXPECT_LT(later, 44100u * 10);
  EXPECT_GE(device->frames_heard(), later);
  device->stop();
}

// With a default PCM that cannot open, the default device is the silent
// clock and the reason is there for the host to print.
TEST(DefaultSoundDevice, FallsBackToTheClockWithAReason) {
  TemporaryFolder dir("qelv4-alsa");
  ASSERT_FALSE(dir.path().empty());
  const std::string config = dir / "asound.conf";
  FILE* f = std::fopen(config.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("pcm.!default { type hw card 97 }\n", f);
  std::fclose(f);
  setenv("ALSA_CONFIG_PATH", config.c_str(), 1);

  std::unique_ptr<SoundDevice> device = open_default_sound_device(44100);
  ASSERT_NE(device, nullptr);
  const char* reason = audio_no_sound_reason();
  ASSERT_NE(reason, nullptr);
  EXPECT_EQ(std::string(reason).rfind("no sound: ", 0), 0u) << reason;
  device->start(nullptr, 88400);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GT(device->frames_heard(), 0u);
  device->stop();

  unsetenv("ALSA_CONFIG_PATH");
}

}  // namespace
