// The WINMM wave device against stand-in functions that play, fail, stop
// answering or race ahead of time on cue. Whatever the device does, the
// position heard goes on with time (never ahead of it, never backwards),
// stopping never hangs, and what happened is told in one line.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/shared/audio_devices.h"
#include "platform/windows/sound/wave_out.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int rate = 44100;
constexpr uint32_t ring_frames = 88400;

// Apart from no_device, which fails the open, these differ only in what fake_position answers.
// Opening and writing succeed for them.
enum class Behaviour { plays, no_device, hangs_after_start, twice_as_fast, fails_after_start };

// The fields are atomic because the device's functions run on another thread than the test: a
// position call that hangs must not hold up frames_heard or stop.
struct StandIn {
  std::atomic<Behaviour> behaviour{Behaviour::plays};
  std::atomic<int> opens{0};
  std::atomic<int> closes{0};
  std::atomic<bool> reopen_plays{false};  // a second open plays, whatever the first did
  std::atomic<bool> release_hang{false};
  Clock::time_point started;
  std::atomic<const int16_t*> playing{nullptr};
  std::atomic<DWORD> flags{0};
  std::atomic<DWORD> loops{0};
};
StandIn stand_in;

HWAVEOUT fake_handle() { return reinterpret_cast<HWAVEOUT>(static_cast<uintptr_t>(0x5150)); }

Behaviour now_behaving() {
  // fake_open counts itself before asking, so the second open already sees the good behaviour.
  if (stand_in.reopen_plays && stand_in.opens > 1) return Behaviour::plays;
  return stand_in.behaviour;
}

MMRESULT WINAPI fake_open(LPHWAVEOUT out, UINT device, LPCWAVEFORMATEX format, DWORD_PTR, DWORD_PTR, DWORD flags) {
  // Counted before the refusal, so failed opens are included.
  ++stand_in.opens;
  if (now_behaving() == Behaviour::no_device) return MMSYSERR_BADDEVICEID;
  EXPECT_EQ(device, WAVE_MAPPER);
  EXPECT_EQ(format->nChannels, 2);
  EXPECT_EQ(format->nSamplesPerSec, static_cast<DWORD>(rate));
  EXPECT_EQ(format->wBitsPerSample, 16);
  // Two channels of 16 bits make 4 bytes a frame.
  EXPECT_EQ(format->nBlockAlign, 4);
  EXPECT_EQ(flags, static_cast<DWORD>(CALLBACK_NULL));
  *out = fake_handle();
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI fake_prepare(HWAVEOUT, LPWAVEHDR header, UINT) {
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI fake_write(HWAVEOUT, LPWAVEHDR header, UINT) {
  // Kept as they are at the moment of the write, for the loop test to look at afterwards.
  stand_in.flags = header->dwFlags;
  stand_in.loops = header->dwLoops;
  stand_in.playing = reinterpret_cast<const int16_t*>(header->lpData);
  stand_in.started = Clock::now();
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI fake_position(HWAVEOUT, LPMMTIME time, UINT) {
  const double seconds = std::chrono::duration<double>(Clock::now() - stand_in.started).count();
  // Read once for each call, so a call that has begun to hang goes on hanging after a reopen,
  // until release_hang is set.
  const Behaviour b = now_behaving();
  if (b == Behaviour::hangs_after_start && seconds > 0.3) {
    while (!stand_in.release_hang) std::this_thread::sleep_for(1ms);
  }
  if (b == Behaviour::fails_after_start && seconds > 0.3) return MMSYSERR_ERROR;
  const double speed = b == Behaviour::twice_as_fast ? 2.0 : 1.0;
  time->wType = TIME_BYTES;
  // Cut to whole frames before the conversion to bytes: half a second at normal speed is 22050
  // frames, or 88200 bytes.
  time->u.cb = static_cast<DWORD>(static_cast<uint64_t>(seconds * speed * rate) * 4);
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI fake_reset(HWAVEOUT) { return MMSYSERR_NOERROR; }
MMRESULT WINAPI fake_unprepare(HWAVEOUT, LPWAVEHDR header, UINT) {
  header->dwFlags &= ~static_cast<DWORD>(WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI fake_close(HWAVEOUT) {
  ++stand_in.closes;
  return MMSYSERR_NOERROR;
}
const WaveOutApi fake_api{fake_open, fake_prepare, fake_write, fake_position, fake_reset, fake_unprepare, fake_close};

class WaveOut : public ::testing::Test {
 protected:
  // Also called by hand for each case of the last test. The fields not reset here are set again by
  // the next fake_write.
  void SetUp() override {
    stand_in.behaviour = Behaviour::plays;
    stand_in.opens = 0;
    stand_in.closes = 0;
    stand_in.reopen_plays = false;
    stand_in.release_hang = false;
    stand_in.playing = nullptr;
    use_wave_out_api(&fake_api);
    audio_clear_sound_report();
    ring.assign(static_cast<size_t>(ring_frames) * 2, 0);
    // Neighbouring samples differ, so comparing the copy means something. The cast wraps: sample
    // 2000 is 62000, stored as -3536.
    for (size_t i = 0; i < ring.size(); ++i) ring[i] = static_cast<int16_t>(i * 31);
  }
  void TearDown() override {
    // Lets a hanging position call end even when a failed assertion left the test early.
    stand_in.release_hang = true;
    use_wave_out_api(nullptr);
  }

  // Watches the position for `seconds`: it never goes back and never runs
  // ahead of the time since start (plus the polls' granularity).
  uint64_t follow(SoundDevice& device, Clock::time_point start, double seconds) {
    uint64_t last = 0;
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
      const uint64_t heard = device.frames_heard();
      // Taken after the position was read, so a delay between the two can only loosen the upper
      // limit, never fail the test wrongly.
      const double since = std::chrono::duration<double>(Clock::now() - start).count();
      EXPECT_GE(heard, last);
      // The allowance of 0.05 seconds is 2205 frames.
      EXPECT_LE(heard, static_cast<uint64_t>((since + 0.05) * rate));
      last = heard;
      std::this_thread::sleep_for(5ms);
    }
    return last;
  }

  std::vector<int16_t> ring;
};

TEST(PlayedFrames, CountsThroughTheWrapOfTheDevicesBytes) {
  PlayedFrames played;
  EXPECT_EQ(played.update(0), 0u);
  EXPECT_EQ(played.update(4000), 1000u);
  EXPECT_EQ(played.update(0xFFFFFFF0u), 0xFFFFFFF0u / 4);
  // A value below the last one means that the 32-bit byte count has wrapped. From 0xFFFFFFF0 to
  // 0x10 is 32 bytes, so the total grows by 8 frames, from 1073741820 to 1073741828.
  EXPECT_EQ(played.update(0x10u), (0x100000000ull + 0x10u) / 4);  // wrapped
  // The same value again is no wrap and must add nothing.
  EXPECT_EQ(played.update(0x10u), (0x100000000ull + 0x10u) / 4);
  PlayedFrames samples;
  // The second argument is the size of one counted unit. With 1 the device's number is taken as it
  // is, where the calls above divide by 4.
  EXPECT_EQ(samples.update(441, 1), 441u);
}

TEST_F(WaveOut, PlaysTheRingInAnEndlessLoopAndFollowsItsPosition) {
  std::unique_ptr<SoundDevice> device = open_wave_out_device(rate);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(audio_no_sound_reason(), nullptr);
  const auto start = Clock::now();
  device->start(ring.data(), ring_frames);
  // The write may come after start has returned, so this waits for it, up to about one second.
  for (int i = 0; i < 200 && stand_in.playing == nullptr; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_NE(stand_in.playing.load(), nullptr);
  EXPECT_EQ(stand_in.flags & (WHDR_BEGINLOOP | WHDR_ENDLOOP), static_cast<DWORD>(WHDR_BEGINLOOP | WHDR_ENDLOOP));
  EXPECT_EQ(stand_in.loops.load(), 0xFFFFFFFFu);
  // The device plays a copy of its own, the ring as it was at the start.
  EXPECT_NE(stand_in.playing.load(), ring.data());
  // The vector's size counts samples, hence two bytes for each.
  EXPECT_EQ(std::memcmp(stand_in.playing.load(), ring.data(), ring.size() * 2), 0);

  const uint64_t heard = follow(*device, start, 0.5);
  // 13230 frames of the 22050 that half a second holds, which leaves room for a slow start.
  EXPECT_GT(heard, static_cast<uint64_t>(rate * 0.3));  // it kept up with time
  const auto before_stop = Clock::now();
  device->stop();
  EXPECT_LT(Clock::now() - before_stop, 1s);
  EXPECT_EQ(device->frames_heard(), device->frames_heard());  // stopped: where it stopped
  EXPECT_EQ(audio_sound_report(), "");
  // The device has to be destroyed before the count of closes is looked at.
  device.reset();
  EXPECT_EQ(stand_in.closes, 1);
}

TEST_F(WaveOut, NoDeviceGivesTheSilentClockAndAReason) {
  stand_in.behaviour = Behaviour::no_device;
  EXPECT_EQ(open_wave_out_device(rate), nullptr);
  ASSERT_NE(audio_no_sound_reason(), nullptr);
  EXPECT_EQ(std::string(audio_no_sound_reason()), "no sound: there is no wave output device");
  // With the same device missing, this call still returns something that runs, so the show has a
  // position to follow.
  std::unique_ptr<SoundDevice> device = open_default_sound_device(rate);
  ASSERT_NE(device, nullptr);
  device->start(ring.data(), ring_frames);
  std::this_thread::sleep_for(100ms);
  // At least 2205 frames, half of what 100 ms should give.
  EXPECT_GT(device->frames_heard(), static_cast<uint64_t>(rate / 20));
  device->stop();
  EXPECT_EQ(audio_sound_report(), "no sound: there is no wave output device; the show ran in silence");
}

// A device that stops answering, one that fails and one that races: the
// position goes on with the clock, a second open plays again, and the line
// after the show says what happened.
TEST_F(WaveOut, ADeviceThatGoesWrongGivesWayToTheClockAndIsOpenedAgain) {
  struct Case {
    Behaviour behaviour;
    const char* told;
  };
  const Case cases[] = {
      {Behaviour::hangs_after_start, "the sound device stopped answering"},
      {Behaviour::fails_after_start, "the sound device failed"},
      {Behaviour::twice_as_fast, "the sound device played faster than real time"},
  };
  for (const Case& c : cases) {
    // The fixture ran this once for the whole test, but each case needs `opens` back at zero, or
    // reopen_plays would make its first open play properly.
    SetUp();
    stand_in.behaviour = c.behaviour;
    stand_in.reopen_plays = true;
    std::unique_ptr<SoundDevice> device = open_wave_out_device(rate);
    ASSERT_NE(device, nullptr);
    const auto start = Clock::now();
    device->start(ring.data(), ring_frames);
    // Past the failure, its detection and the reopen two seconds later.
    const uint64_t heard = follow(*device, start, 3.5);
    // 141120 frames: over the failure and the reopen together, the position may fall behind by no
    // more than about 0.3 seconds.
    EXPECT_GT(heard, static_cast<uint64_t>(rate * 3.2)) << c.told;
    EXPECT_GE(stand_in.opens, 2) << c.told;
    const auto before_stop = Clock::now();
    // In the hanging case the first position call is still stuck here, so stop cannot wait for it
    // to return.
    device->stop();
    EXPECT_LT(Clock::now() - before_stop, 1s) << c.told;
    const std::string report = audio_sound_report();
    // Only the fixed parts of the line are looked for, since the times in it vary from run to run.
    EXPECT_NE(report.find(std::string("sound stopped at ")), std::string::npos) << report;
    EXPECT_NE(report.find(c.told), std::string::npos) << report;
    EXPECT_NE(report.find("resumed at "), std::string::npos) << report;
    // The stuck call is let go only after stop has been timed, and before the device is destroyed.
    stand_in.release_hang = true;
    device.reset();
  }
}

}  // namespace
