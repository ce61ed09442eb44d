// The show's ALSA device against a stand-in libasound whose calls play,
// fail, block, race ahead of time or report absurd delays on cue. Whatever
// the device does, the position heard goes on with time (ahead of it only
// by what a sound card's clock drifts, never far behind, never backwards),
// stopping never hangs, and what happened is told in one line.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/sound/audio_alsa.h"
#include "platform/shared/audio_devices.h"
#include "player/audio_output.h"
#include "support/xm_writer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int rate = 44100;
constexpr long block = 884;

// The stand-in is chosen before anything loads libasound.
class StandInLibrary : public ::testing::Environment {
 public:
  void SetUp() override { setenv("QELV4_LIBASOUND", QELV4_STAND_IN_LIBRARY, 1); }
};
const auto* const stand_in = ::testing::AddGlobalTestEnvironment(new StandInLibrary);

// The behaviour's times count from now.
void stand_in_behaves(const std::string& behaviour) {
  setenv("QELV4_STAND_IN", behaviour.c_str(), 1);
  const auto epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch());
  setenv("QELV4_STAND_IN_EPOCH_NS", std::to_string(epoch.count()).c_str(), 1);
  audio_clear_sound_report();
}

// A few seconds of a looping note: something for the feeder to render.
Song* tone_song() {
  XmModule m;
  m.channels = 1;
  m.orders = {0, 0, 0, 0};
  m.patterns = {{.rows = 64}};
  XmInstrument& ins = m.instruments.emplace_back();
  XmSample s;
  s.sixteen_bit = true;
  for (int i = 0; i < 100; ++i) s.points.push_back(static_cast<int16_t>(i * 300 - 15000));
  s.loop = XmLoop::forward;
  s.loop_start = 0;
  s.loop_length = 100;
  ins.samples.push_back(s);
  m.set_cell(0, 0, 0, {.note = 49, .instrument = 1});
  return xm_load(xm_write(m));
}

long frames_since(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration<double>(Clock::now() - start).count() * rate);
}

// Plays for `seconds`, watching the position every few milliseconds, then
// stops; the largest step, lag and lead seen, and how long stopping took.
struct Watch {
  long most_ahead = -rate;
  long most_behind = 0;
  long largest_step = 0;
  long behind_at_end = 0;
  bool went_back = false;
  double stop_seconds = 0;
};

Watch play_and_watch(double seconds) {
  Watch w;
  Song* song = tone_song();
  EXPECT_NE(song, nullptr);
  const Clock::time_point start = Clock::now();
  EXPECT_TRUE(player_start(song));
  long before = 0, before_elapsed = 0;
  while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
    const long heard = static_cast<long>(audio_frames_heard());
    const long elapsed = frames_since(start);
    w.most_ahead = std::max(w.most_ahead, heard - elapsed);
    w.most_behind = std::max(w.most_behind, elapsed - heard);
    // Beyond the time between the two looks.
    w.largest_step = std::max(w.largest_step, (heard - before) - (elapsed - before_elapsed));
    w.went_back = w.went_back || heard < before;
    before = heard;
    before_elapsed = elapsed;
    w.behind_at_end = elapsed - heard;
    std::this_thread::sleep_for(3ms);
  }
  const Clock::time_point stopping = Clock::now();
  player_stop(song);
  audio_close();
  w.stop_seconds = std::chrono::duration<double>(Clock::now() - stopping).count();
  module_free(song);
  return w;
}

struct FaultCase {
  const char* behaviour;
  const char* told;  // in the line after the show; empty: nothing to tell
  double seconds = 1.6;
  // How far the position may trail the time since playback started: the
  // device's buffer plus the half second a stuck device is given before
  // the clock takes over; a device slower than time is given a second.
  double most_behind = 0.7;
};

class DeviceFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(DeviceFault, PositionKeepsTimeAndStoppingIsBounded) {
  stand_in_behaves(GetParam().behaviour);
  set_file_callbacks(file_open, file_close, file_read, file_seek, file_tell);
  audio_set_device_factory(open_alsa_device);
  ASSERT_TRUE(audio_open(rate));
  const Watch w = play_and_watch(GetParam().seconds);

  EXPECT_FALSE(w.went_back);
  // Never ahead of the time since playback started (a sample of the clock
  // may lag the position by the few microseconds between the two reads).
  EXPECT_LE(w.most_ahead, rate / 1000);
  EXPECT_LT(w.most_behind, rate * GetParam().most_behind);
  EXPECT_LT(w.stop_seconds, 1.0);
  const std::string report = audio_sound_report();
  if (GetParam().told[0] == '\0') {
    EXPECT_EQ(report, "");
  } else {
    EXPECT_NE(report.find(GetParam().told), std::string::npos) << report;
    EXPECT_EQ(report.rfind("sound stopped at ", 0), 0u) << report;
    EXPECT_NE(report.find("; the rest of the show ran in silence"), std::string::npos) << report;
    // The clock took over from the time since the start, not from where
    // the device had got to.
    EXPECT_LT(w.behind_at_end, rate / 10);
  }
}

INSTANTIATE_TEST_SUITE_P(
    StandIn, DeviceFault,
    ::testing::Values(FaultCase{"plays", ""}, FaultCase{"fails:300", "the sound device failed"},
                      FaultCase{"blocks:300", "stopped answering"},
                      FaultCase{"races:300", "faster than real time"},
                      FaultCase{"absurd:300", "impossible delay"},
                      // Writes taken while the delay is never told: the
                      // position coasts with the clock until the device
                      // is given up.
                      FaultCase{"no-delay", "gave no position"},
                      FaultCase{"takes-none:300", "took no data"},
                      FaultCase{"slow:300", "fell behind real time", 2.4, 1.1},
                      // Stuck just before the stop: the stop leaves the
                      // writer behind instead of waiting for it.
                      FaultCase{"blocks:1500", ""}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
      std::string name = info.param.behaviour;
      for (char& c : name) {
        if (c == ':' || c == '-') c = '_';
      }
      return name;
    });

// Sound cards' clocks run off the monotonic clock. One a few hundred parts
// per million fast is heard by its own count: the position follows what the
// device has played (and is never ahead of it), not the monotonic clock,
// which falls behind it by the drift. One far faster than any sound card
// is held to the monotonic clock give or take that drift. Both are timed by
// the stand-in's own count of what it played; its clock starts with the
// first write, just after playback starts.
struct ClockCase {
  const char* ppm;
  bool followed;
};
void PrintTo(const ClockCase& c, std::ostream* out) { *out << c.ppm << " ppm"; }

class DeviceClock : public ::testing::TestWithParam<ClockCase> {};

TEST_P(DeviceClock, PositionFollowsTheDeviceWithinADrift) {
  setenv("QELV4_STAND_IN_CLOCK_PPM", GetParam().ppm, 1);
  struct ClockBackToTime {
    ~ClockBackToTime() { unsetenv("QELV4_STAND_IN_CLOCK_PPM"); }
  } clock_back_to_time;
  stand_in_behaves("plays");
  void* library = dlopen(QELV4_STAND_IN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr);
  auto played_by_device = reinterpret_cast<long (*)()>(dlsym(library, "qelv4_stand_in_played"));
  ASSERT_NE(played_by_device, nullptr);
  set_file_callbacks(file_open, file_close, file_read, file_seek, file_tell);
  audio_set_device_factory(open_alsa_device);
  ASSERT_TRUE(audio_open(rate));
  Song* song = tone_song();
  ASSERT_NE(song, nullptr);
  const double speed = 1.0 + std::atof(GetParam().ppm) / 1e6;
  ASSERT_TRUE(player_start(song));
  const Clock::time_point start = Clock::now();
  // Over the last seconds: how close the position came to what the device
  // had played, against how far the device's clock had run ahead by then.
  long closest = rate;
  long drift_then = 0;
  long most_ahead_of_device = -rate;
  long most_ahead_of_clock = -rate;
  while (Clock::now() - start < 5s) {
    const long heard = static_cast<long>(audio_frames_heard());
    const long played = played_by_device();
    const long by_clock = static_cast<long>(played / speed);
    most_ahead_of_device = std::max(most_ahead_of_device, heard - played);
    most_ahead_of_clock = std::max(most_ahead_of_clock, heard - by_clock);
    if (Clock::now() - start > 3500ms && played - heard < closest) {
      closest = played - heard;
      drift_then = played - by_clock;
    }
    std::this_thread::sleep_for(1ms);
  }
  player_stop(song);
  audio_close();
  module_free(song);
  EXPECT_EQ(audio_sound_report(), "");
  EXPECT_LE(most_ahead_of_device, 0);
  if (GetParam().followed) {
    ASSERT_GT(drift_then, 60);
    EXPECT_LT(closest, drift_then / 2);
  } else {
    // By the monotonic clock, the drift a sound card may have, and a
    // millisecond for the reads.
    EXPECT_LT(most_ahead_of_clock, static_cast<long>(5.0 * rate * 0.001) + rate / 1000);
  }
}

INSTANTIATE_TEST_SUITE_P(StandIn, DeviceClock,
                         ::testing::Values(ClockCase{"500", true}, ClockCase{"10000", false}),
                         [](const ::testing::TestParamInfo<ClockCase>& info) {
                           return std::string(info.param.followed ? "drifting" : "racing") + "_" + info.param.ppm +
                                  "_ppm";
                         });

// An open that never returns holds the start for a second at most; the
// show then runs on the clock.
TEST(DeviceOpen, OpenThatHangsStartsInSilenceWithinASecond) {
  stand_in_behaves("open-blocks");
  set_file_callbacks(file_open, file_close, file_read, file_seek, file_tell);
  audio_set_device_factory(open_alsa_device);
  const Clock::time_point start = Clock::now();
  ASSERT_TRUE(audio_open(rate));
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.3);
  const Watch w = play_and_watch(0.5);
  EXPECT_FALSE(w.went_back);
  EXPECT_LT(w.most_behind, rate / 20);
  EXPECT_LT(w.stop_seconds, 1.0);
  EXPECT_NE(audio_sound_report().find("did not open within a second"), std::string::npos)
      << audio_sound_report();
}

TEST(DeviceOpen, OpenThatFailsSaysWhy) {
  stand_in_behaves("open-fails");
  std::unique_ptr<SoundDevice> device = open_alsa_device(rate);
  ASSERT_NE(device, nullptr);
  ASSERT_NE(audio_no_sound_reason(), nullptr);
  EXPECT_NE(std::string(audio_no_sound_reason()).find("could not be opened"), std::string::npos);
  EXPECT_EQ(audio_sound_report(),
            "no sound: the default ALSA device could not be opened (Input/output error); the show ran in silence");
}

// A device that cannot be had at the start (no server yet, an open that
// takes seconds) is taken up when it comes, at the position reached: the
// position runs on with the clock throughout.
TEST(DeviceOpen, ADeviceThatComesLaterIsTakenUp) {
  const struct {
    const char* behaviour;
    const char* told;
  } cases[] = {{"open-fails:0:1000", "no sound at the start: the default ALSA device could not be opened"},
               {"open-blocks:0:1600", "no sound at the start: the default ALSA device did not open within a second"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    stand_in_behaves(c.behaviour);
    set_file_callbacks(file_open, file_close, file_read, file_seek, file_tell);
    audio_set_device_factory(open_alsa_device);
    ASSERT_TRUE(audio_open(rate));
    const Watch w = play_and_watch(3.0);
    const std::string report = audio_sound_report();
    EXPECT_EQ(report.rfind(c.told, 0), 0u) << report;
    EXPECT_NE(report.find("; resumed at "), std::string::npos) << report;
    EXPECT_EQ(report.find("silence"), std::string::npos) << report;
    EXPECT_FALSE(w.went_back);
    EXPECT_LE(w.largest_step, block);
    EXPECT_LT(w.most_behind, rate * 7 / 10);
  }
}

// A device that comes back is opened again within about two seconds of the
// fall-back, and the position runs on through both changes without a jump.
class DeviceRecovery : public ::testing::TestWithParam<const char*> {};

TEST_P(DeviceRecovery, SoundComesBackWithContinuousTime) {
  stand_in_behaves(GetParam());
  set_file_callbacks(file_open, file_close, file_read, file_seek, file_tell);
  audio_set_device_factory(open_alsa_device);
  ASSERT_TRUE(audio_open(rate));
  const Watch w = play_and_watch(3.6);
  const std::string report = audio_sound_report();
  EXPECT_EQ(report.rfind("sound stopped at 0.", 0), 0u) << report;
  EXPECT_NE(report.find("; resumed at "), std::string::npos) << report;
  EXPECT_EQ(report.find("silence"), std::string::npos) << report;
  EXPECT_FALSE(w.went_back);
  EXPECT_LE(w.largest_step, block);
  EXPECT_LE(w.most_ahead, rate / 1000);
  EXPECT_LT(w.most_behind, rate * 7 / 10);
}

INSTANTIATE_TEST_SUITE_P(StandIn, DeviceRecovery, ::testing::Values("blocks:300:1500", "fails:300:1000"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return info.index == 0 ? std::string("stall") : std::string("errors");
                         });

}  // namespace
