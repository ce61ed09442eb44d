// Real sound, tested for real: a private sound server with a null sink,
// the show's ALSA device playing a module into it through ALSA's pulse
// plugin, and a recording of the sink's monitor compared with the offline
// render of the same module. Skipped, with the reason, only where the
// server cannot be started.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/sound/audio_alsa.h"
#include "platform/shared/audio_devices.h"
#include "player/audio_output.h"
#include "player/offline_render.h"
#include "support/child_process.h"
#include "support/program_run.h"
#include "support/xm_writer.h"

namespace {

using namespace std::chrono_literals;

constexpr int rate = 44100;
constexpr int block = 884;

std::vector<int16_t> read_pcm(const std::string& path) {
  std::vector<int16_t> pcm;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    int16_t buf[8192];
    size_t n;
    while ((n = std::fread(buf, sizeof(int16_t), 8192, f)) > 0) pcm.insert(pcm.end(), buf, buf + n);
    std::fclose(f);
  }
  return pcm;
}

// Two channels of different noise, one at panning 0 (heard on the left
// only) and one at 255 (right only), with no repeating pattern, so the
// recording lines up with the render at exactly one offset. About 2.3 s
// long, then silence.
XmModule noise_module() {
  XmModule m;
  m.channels = 2;
  m.patterns.push_back({.rows = 64});
  uint32_t seed = 12345;
  for (uint8_t panning : {0, 255}) {
    XmInstrument& ins = m.instruments.emplace_back();
    XmSample s;
    s.sixteen_bit = true;
    for (int i = 0; i < 100000; ++i) {
      seed = seed * 1103515245u + 12345u;
      s.points.push_back(static_cast<int16_t>(static_cast<int>((seed >> 16) & 0x7fff) - 16384));
    }
    s.panning = panning;
    ins.samples.push_back(s);
  }
  // About 44.7 kHz: a step near 1.
  m.set_cell(0, 0, 0, {.note = 78, .instrument = 1});
  m.set_cell(0, 0, 1, {.note = 78, .instrument = 2});
  return m;
}

bool keep(void* context, const int16_t* frames, int count) {
  auto* pcm = static_cast<std::vector<int16_t>*>(context);
  pcm->insert(pcm->end(), frames, frames + 2 * count);
  return true;
}

// Normalised correlation of side `rec_side` of the recording at offset
// `lag` with side `ref_side` of the render (0 left, 1 right), over `frames`
// frames from render frame `from`.
double correlation(const std::vector<int16_t>& rec, const std::vector<int16_t>& ref, long lag,
                   long from, long frames, int rec_side = 0, int ref_side = 0) {
  double ab = 0, aa = 0, bb = 0;
  for (long i = from; i < from + frames; ++i) {
    const long j = i + lag;
    if (j < 0 || 2 * j >= static_cast<long>(rec.size()) || 2 * i >= static_cast<long>(ref.size())) continue;
    const double a = rec[2 * j + rec_side];
    const double b = ref[2 * i + ref_side];
    ab += a * b;
    aa += a * a;
    bb += b * b;
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

class PulseServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!on_path("pulseaudio") || !on_path("parecord")) {
      GTEST_SKIP() << "pulseaudio or parecord is not installed (Debian: pulseaudio pulseaudio-utils)";
    }
    dir_ = folder_.path();
    ASSERT_FALSE(dir_.empty());
    mkdir((dir_ + "/run").c_str(), 0700);
    socket_ = dir_ + "/native";
    // The server and the recorder find their runtime files here, not in
    // the user's session.
    setenv("XDG_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
    setenv("HOME", dir_.c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
    // ALSA's default PCM goes to that server through the pulse plugin.
    const std::string asoundrc = dir_ + "/asoundrc";
    FILE* f = std::fopen(asoundrc.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("pcm.!default { type pulse }\nctl.!default { type pulse }\n", f);
    std::fclose(f);
    setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + asoundrc).c_str(), 1);

    server_ = spawn({"pulseaudio", "--daemonize=no", "-n", "--system=no", "--exit-idle-time=-1",
                     "--use-pid-file=no", "--log-target=stderr",
                     "--load=module-null-sink sink_name=qelv4_sink rate=44100 channels=2",
                     "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_},
                    dir_ + "/server.log");
    for (int i = 0; i < 100 && access(socket_.c_str(), F_OK) != 0; ++i) std::this_thread::sleep_for(50ms);
    if (access(socket_.c_str(), F_OK) != 0) {
      GTEST_SKIP() << "the sound server did not start: " << read_text(dir_ + "/server.log");
    }
    std::this_thread::sleep_for(200ms);
  }

  void TearDown() override {
    end_child(recorder_, SIGINT);
    end_child(server_, SIGTERM);
  }

  TemporaryFolder folder_{"qelv4-pulse"};
  std::string dir_;
  std::string socket_;
  pid_t server_ = -1;
  pid_t recorder_ = -1;
};

TEST_F(PulseServer, PlaysWhatTheOfflineRenderHolds) {
  const std::string recording = dir_ + "/monitor.raw";
  recorder_ = spawn({"parecord", "--device=qelv4_sink.monitor", "--format=s16le", "--rate=44100",
                     "--channels=2", "--raw", "--latency-msec=10", recording},
                    dir_ + "/recorder.log");
  // The recorder takes a while to connect; the monitor delivers silence
  // once it records, so wait for the first bytes.
  struct stat info {};
  for (int i = 0; i < 100 && (stat(recording.c_str(), &info) != 0 || info.st_size == 0); ++i) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_GT(info.st_size, 0) << "the recorder did not start: " << read_text(dir_ + "/recorder.log");

  set_file_callbacks(file_open, file_close, file_read, file_seek, file_tell);
  audio_set_device_factory(open_alsa_device);
  ASSERT_TRUE(audio_open(rate)) << (audio_no_sound_reason() ? audio_no_sound_reason() : "");
  const std::vector<uint8_t> bytes = xm_write(noise_module());
  Song* song = xm_load(bytes);
  ASSERT_NE(song, nullptr);
  ASSERT_TRUE(player_start(song));
  const auto started = std::chrono::steady_clock::now();
  while (audio_frames_heard() < 66150 && std::chrono::steady_clock::now() - started < 10s) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_GE(audio_frames_heard(), 66150u) << "the device position did not advance";
  ASSERT_TRUE(player_stop(song));
  const uint64_t heard_at_stop = audio_frames_heard();
  const AlsaStatistics statistics = alsa_statistics();
  audio_close();
  std::this_thread::sleep_for(400ms);
  end_child(recorder_, SIGINT);
  recorder_ = -1;

  // The same module rendered offline.
  std::vector<int16_t> reference;
  audio_use_manual_device();
  ASSERT_TRUE(audio_open(rate));
  render_offline(song, 2 * rate, false, keep, &reference);
  module_free(song);
  audio_close();

  const std::vector<int16_t> rec = read_pcm(recording);
  ASSERT_GT(rec.size(), 2u * rate) << read_text(dir_ + "/recorder.log");
  const long frames = static_cast<long>(rec.size() / 2);

  // Onset of the noise, then the exact offset by correlation around it.
  long onset = 0;
  while (onset < frames && std::abs(rec[2 * onset]) < 2000) ++onset;
  ASSERT_LT(onset, frames) << "the recording is silent";
  long lag = 0;
  double best = -1;
  for (long l = onset - 600; l <= onset + 600; ++l) {
    const double c = correlation(rec, reference, l, 5000, 20000);
    if (c > best) {
      best = c;
      lag = l;
    }
  }
  EXPECT_GT(best, 0.99) << "offset " << lag;
  EXPECT_GT(correlation(rec, reference, lag, 30000, 30000), 0.99);
  // Each side of the recording is that side of the render (panning 0 on
  // the left, 255 on the right) and holds nothing of the other.
  EXPECT_GT(correlation(rec, reference, lag, 5000, 60000, 1, 1), 0.99);
  EXPECT_LT(std::abs(correlation(rec, reference, lag, 5000, 60000, 0, 1)), 0.05);
  EXPECT_LT(std::abs(correlation(rec, reference, lag, 5000, 60000, 1, 0)), 0.05);

  // The position reported when playback stopped is where the noise ends
  // in the recording, within one block.
  long end = frames - 1;
  while (end > 0 && std::abs(rec[2 * end]) < 2000) --end;
  const long heard_in_recording = end - lag;
  RecordProperty("correlation", std::to_string(best));
  RecordProperty("heard_error_frames", std::to_string(heard_in_recording - static_cast<long>(heard_at_stop)));
  EXPECT_NEAR(static_cast<double>(heard_in_recording), static_cast<double>(heard_at_stop), block)
      << "underruns " << statistics.underruns;
  EXPECT_FALSE(statistics.fell_back_to_clock);
}

// The server goes away mid-show: the device gives up and the position
// goes on with the clock, so the show keeps its timing.
TEST_F(PulseServer, ServerLossFallsBackToTheClock) {
  set_file_callbacks(file_open, file_close, file_read, file_seek, file_tell);
  audio_set_device_factory(open_alsa_device);
  ASSERT_TRUE(audio_open(rate));
  const std::vector<uint8_t> bytes = xm_write(noise_module());
  Song* song = xm_load(bytes);
  ASSERT_TRUE(player_start(song));
  std::this_thread::sleep_for(300ms);
  const uint64_t before = audio_frames_heard();
  end_child(server_, SIGKILL);
  server_ = -1;
  std::this_thread::sleep_for(1500ms);
  const uint64_t after = audio_frames_heard();
  EXPECT_TRUE(alsa_statistics().fell_back_to_clock);
  // Most of the 1.5 s is counted, though up to half a second may pass
  // before the device is given up.
  EXPECT_GT(after, before + rate * 8 / 10);
  EXPECT_LT(after, before + rate * 3);
  ASSERT_NE(audio_no_sound_reason(), nullptr);
  module_free(song);
  audio_close();
}

}  // namespace
