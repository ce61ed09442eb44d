// ALSA's default PCM through libasound, loaded at run time so that a
// machine without ALSA (or without its development files) still runs the
// show. A writer thread copies the looping ring into the device period by
// period; the position heard is the frames written minus the device delay.
// If the device stops taking data, the device is closed and the position
// goes on with the monotonic clock from the last frame heard.
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "platform/audio_devices.h"
#include "platform/audio_frame_clock.h"
#include "player/audio_output.h"

namespace {

// The few libasound entry points we use, declared from its documented
// signatures. snd_pcm_t is opaque; frame counts are longs.
struct snd_pcm_t;
using snd_pcm_sframes_t = long;
using snd_pcm_uframes_t = unsigned long;
using ErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                              const char* fmt, ...);

constexpr int stream_playback = 0;      // SND_PCM_STREAM_PLAYBACK
constexpr int open_nonblock = 1;        // SND_PCM_NONBLOCK
constexpr int format_s16_le = 2;        // SND_PCM_FORMAT_S16_LE
constexpr int access_rw_interleaved = 3;  // SND_PCM_ACCESS_RW_INTERLEAVED

struct Alsa {
  int (*set_error_handler)(ErrorHandler);
  int (*pcm_open)(snd_pcm_t**, const char*, int, int);
  int (*pcm_set_params)(snd_pcm_t*, int, int, unsigned, unsigned, int, unsigned);
  snd_pcm_sframes_t (*pcm_writei)(snd_pcm_t*, const void*, snd_pcm_uframes_t);
  int (*pcm_delay)(snd_pcm_t*, snd_pcm_sframes_t*);
  int (*pcm_recover)(snd_pcm_t*, int, int);
  int (*pcm_drop)(snd_pcm_t*);
  int (*pcm_prepare)(snd_pcm_t*);
  int (*pcm_close)(snd_pcm_t*);
  const char* (*strerror)(int);
};

// libasound reports on standard error by default, which would spoil the
// picture; this handler swallows everything.
extern "C" void silent_alsa_error(const char*, int, const char*, int, const char*, ...) {}

std::mutex load_mutex;
const Alsa* loaded = nullptr;
std::string load_failure;

template <typename Fn>
bool bind(void* library, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(library, name));
  return fn != nullptr;
}

const Alsa* load_alsa() {
  std::lock_guard<std::mutex> lock(load_mutex);
  if (loaded != nullptr || !load_failure.empty()) return loaded;
  // Kept loaded for the life of the process.
  void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    load_failure = "libasound.so.2 could not be loaded";
    return nullptr;
  }
  static Alsa alsa;
  const bool ok = bind(library, "snd_lib_error_set_handler", alsa.set_error_handler) &&
                  bind(library, "snd_pcm_open", alsa.pcm_open) &&
                  bind(library, "snd_pcm_set_params", alsa.pcm_set_params) &&
                  bind(library, "snd_pcm_writei", alsa.pcm_writei) &&
                  bind(library, "snd_pcm_delay", alsa.pcm_delay) &&
                  bind(library, "snd_pcm_recover", alsa.pcm_recover) &&
                  bind(library, "snd_pcm_drop", alsa.pcm_drop) &&
                  bind(library, "snd_pcm_prepare", alsa.pcm_prepare) &&
                  bind(library, "snd_pcm_close", alsa.pcm_close) &&
                  bind(library, "snd_strerror", alsa.strerror);
  if (!ok) {
    load_failure = "libasound.so.2 lacks the PCM functions";
    return nullptr;
  }
  alsa.set_error_handler(silent_alsa_error);
  loaded = &alsa;
  return loaded;
}

std::mutex reason_mutex;
std::string no_sound_reason;
bool sound_is_off = false;

void set_reason(const std::string& reason) {
  std::lock_guard<std::mutex> lock(reason_mutex);
  no_sound_reason = reason;
  sound_is_off = !reason.empty();
}

std::atomic<uint32_t> underrun_count{0};
std::atomic<bool> fell_back{false};

// About 100 ms in the device: small against the two-second ring.
constexpr unsigned device_latency_us = 100000;
// Frames handed to the device per write at most.
constexpr uint32_t write_frames = 441;
// A device that takes no data for this long has gone away.
constexpr int64_t stall_ns = 500000000;
constexpr auto idle_wait = std::chrono::milliseconds(2);

class AlsaDevice final : public SoundDevice {
 public:
  AlsaDevice(const Alsa& alsa, snd_pcm_t* pcm, int rate) : alsa_(alsa), pcm_(pcm), clock_(rate) {}
  ~AlsaDevice() override {
    stop();
    if (pcm_ != nullptr) alsa_.pcm_close(pcm_);
  }

  void start(const int16_t* ring, uint32_t frames) override {
    stop();
    ring_ = ring;
    ring_frames_ = frames;
    written_ = 0;
    heard_.store(0, std::memory_order_release);
    quit_.store(false, std::memory_order_release);
    if (pcm_ == nullptr) {
      // Lost earlier: only the clock is left.
      clock_.restart(0);
      silent_.store(true, std::memory_order_release);
      return;
    }
    silent_.store(false, std::memory_order_release);
    writer_ = std::thread([this] { write_loop(); });
  }

  void ring_written() override { ring_epoch_.fetch_add(1, std::memory_order_release); }

  uint64_t frames_heard() override {
    if (silent_.load(std::memory_order_acquire)) return clock_.frames();
    return heard_.load(std::memory_order_acquire);
  }

  void stop() override {
    quit_.store(true, std::memory_order_release);
    if (writer_.joinable()) writer_.join();
    if (pcm_ != nullptr) {
      // Dropping leaves the PCM set up but not prepared; prepare it so the
      // next start can write again.
      alsa_.pcm_drop(pcm_);
      alsa_.pcm_prepare(pcm_);
    }
    ring_ = nullptr;
  }

 private:
  void write_loop() {
    raise_thread_priority();
    int64_t last_progress = FrameClock::now_ns();
    while (!quit_.load(std::memory_order_acquire)) {
      // Pairs with ring_written(): the blocks rendered so far are visible.
      (void)ring_epoch_.load(std::memory_order_acquire);
      const uint32_t offset = static_cast<uint32_t>(written_ % ring_frames_);
      const uint32_t frames = std::min(write_frames, ring_frames_ - offset);
      const snd_pcm_sframes_t result =
          alsa_.pcm_writei(pcm_, ring_ + static_cast<size_t>(offset) * 2, frames);
      const int64_t now = FrameClock::now_ns();
      bool wrote = false;
      if (result > 0) {
        written_ += static_cast<uint64_t>(result);
        wrote = true;
      } else if (result != -EAGAIN) {
        if (result == -EPIPE) underrun_count.fetch_add(1, std::memory_order_relaxed);
        if (alsa_.pcm_recover(pcm_, static_cast<int>(result), 1) < 0) {
          fall_back();
          return;
        }
      }
      publish_heard();
      const uint64_t heard = heard_.load(std::memory_order_relaxed);
      if (wrote || heard != last_heard_) {
        last_progress = now;
        last_heard_ = heard;
      } else if (now - last_progress > stall_ns) {
        fall_back();
        return;
      }
      if (!wrote) std::this_thread::sleep_for(idle_wait);
    }
  }

  void publish_heard() {
    snd_pcm_sframes_t delay = 0;
    if (alsa_.pcm_delay(pcm_, &delay) < 0) return;
    if (delay < 0) delay = 0;
    uint64_t heard = written_ > static_cast<uint64_t>(delay) ? written_ - delay : 0;
    // Never backwards, whatever the delay reports.
    const uint64_t before = heard_.load(std::memory_order_relaxed);
    if (heard < before) heard = before;
    heard_.store(heard, std::memory_order_release);
  }

  // The device stopped taking data: close it and let the clock carry the
  // position on from the last frame heard. The show never waits for sound.
  void fall_back() {
    clock_.restart(heard_.load(std::memory_order_relaxed));
    silent_.store(true, std::memory_order_release);
    alsa_.pcm_drop(pcm_);
    alsa_.pcm_close(pcm_);
    pcm_ = nullptr;
    fell_back.store(true, std::memory_order_relaxed);
    set_reason("no sound: the sound device stopped taking data");
  }

  const Alsa& alsa_;
  snd_pcm_t* pcm_;
  FrameClock clock_;
  const int16_t* ring_ = nullptr;
  uint32_t ring_frames_ = 0;
  uint64_t written_ = 0;   // writer thread only
  uint64_t last_heard_ = 0;  // writer thread only
  std::atomic<uint64_t> heard_{0};
  std::atomic<uint64_t> ring_epoch_{0};
  std::atomic<bool> quit_{false};
  std::atomic<bool> silent_{false};
  std::thread writer_;
};

}  // namespace

std::unique_ptr<SoundDevice> open_alsa_device(int rate) {
  const Alsa* alsa = load_alsa();
  if (alsa == nullptr) {
    set_reason("no sound: " + load_failure);
    return nullptr;
  }
  snd_pcm_t* pcm = nullptr;
  // Non-blocking, so that a busy device fails at once instead of waiting;
  // writes stay non-blocking too, so the writer can never hang in the device.
  int err = alsa->pcm_open(&pcm, "default", stream_playback, open_nonblock);
  if (err < 0) {
    set_reason(std::string("no sound: the default ALSA device could not be opened (") +
               alsa->strerror(err) + ")");
    return nullptr;
  }
  err = alsa->pcm_set_params(pcm, format_s16_le, access_rw_interleaved, 2,
                             static_cast<unsigned>(rate), 1, device_latency_us);
  if (err < 0) {
    set_reason(std::string("no sound: the default ALSA device refused 16-bit stereo at ") +
               std::to_string(rate) + " Hz (" + alsa->strerror(err) + ")");
    alsa->pcm_close(pcm);
    return nullptr;
  }
  underrun_count.store(0, std::memory_order_relaxed);
  fell_back.store(false, std::memory_order_relaxed);
  set_reason("");
  return std::make_unique<AlsaDevice>(*alsa, pcm, rate);
}

std::unique_ptr<SoundDevice> open_default_sound_device(int rate) {
  std::unique_ptr<SoundDevice> device = open_alsa_device(rate);
  if (device != nullptr) return device;
  return open_silent_clock_device(rate);
}

const char* audio_no_sound_reason() {
  std::lock_guard<std::mutex> lock(reason_mutex);
  return sound_is_off ? no_sound_reason.c_str() : nullptr;
}

AlsaStatistics alsa_statistics() {
  return {underrun_count.load(std::memory_order_relaxed), fell_back.load(std::memory_order_relaxed)};
}

void raise_thread_priority() {
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_FIFO);
  if (param.sched_priority < 0) return;
  (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

namespace {

// A device opened before the show by platform_audio_open_early, waiting for
// the player's first audio_open. Main thread only.
std::unique_ptr<SoundDevice> early_device;
int early_rate = 0;

// The factory audio_open uses: the device opened early when it suits, else a
// new one.
std::unique_ptr<SoundDevice> open_installed_device(int rate) {
  if (early_device != nullptr && early_rate == rate) return std::move(early_device);
  early_device.reset();
  return open_default_sound_device(rate);
}

}  // namespace

void platform_audio_open_early(int rate) {
  early_device = open_default_sound_device(rate);
  early_rate = rate;
}

void platform_audio_install() {
  audio_set_device_factory(open_installed_device);
  audio_set_feeder_start_hook(raise_thread_priority);
}
