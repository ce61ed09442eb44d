// The WINMM wave output: one buffer of the whole ring, played in an endless
// loop (WHDR_BEGINLOOP | WHDR_ENDLOOP) while the feeder rewrites the blocks
// the device has left, and the position heard from the bytes played.
//
// Nothing here lets the show wait on the sound: the open runs on a thread
// of its own and is waited for a bounded time; each playing session has a
// thread of its own that starts the buffer, looks at the position every
// 5 ms and at the end resets and closes the device, and whoever waits for it
// waits a bounded time and then leaves it behind. The buffer the device
// plays belongs to the session, not to the player (each rewritten block is
// copied into it), so a session left behind never reads freed memory. The
// position heard is held to the monotonic clock; when the device stops
// answering, plays faster or slower than time passes or fails, the position
// goes on with the clock and a new open is tried every two seconds.
#include "platform/windows/sound/wave_out.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/shared/audio_devices.h"
#include "platform/shared/audio_frame_clock.h"
#include "platform/windows/system_library.h"
#include "player/audio_output.h"

namespace {

// How often the session looks at the position (as the feeder does).
constexpr auto poll_every = std::chrono::milliseconds(5);
// A device whose position has not moved, or whose calls have not returned,
// for this long has gone away.
constexpr int64_t stall_ns = 500'000'000;
// A device quiet for longer than a block no longer holds the position back.
constexpr int64_t coast_after_ns = 20'000'000;
constexpr int64_t ahead_for_ns = 1'000'000'000;
// A sound card's clock runs a few hundred parts per million off the
// monotonic clock: the position follows the card's count, which may gain on
// the monotonic clock at this rate (and no faster: a lead cannot jump).
constexpr int64_t clock_drift_ppm = 1000;
// The longest the show waits for the device to open at start-up, counted
// from when the open began, and for a session to let go at the end.
constexpr int64_t open_wait_ns = 1'000'000'000;
constexpr int64_t let_go_wait_ns = 300'000'000;
constexpr int64_t reopen_every_ns = 2'000'000'000;
constexpr auto watch_every = std::chrono::milliseconds(10);

int64_t now_ns() { return FrameClock::now_ns(); }

uint64_t frames_in(int64_t ns, int rate) {
  if (ns <= 0) return 0;
  const uint64_t n = static_cast<uint64_t>(ns);
  const uint64_t r = static_cast<uint64_t>(rate);
  return n / 1000000000u * r + n % 1000000000u * r / 1000000000u;
}

// The time `frames` take to play, in nanoseconds.
int64_t ns_of(uint64_t frames, int rate) {
  const uint64_t r = static_cast<uint64_t>(rate);
  return static_cast<int64_t>(frames / r * 1000000000u + frames % r * 1000000000u / r);
}

// Where WINMM or one of its wave functions is missing, no device opens,
// and the others are never called.
MMRESULT WINAPI no_wave_out(LPHWAVEOUT, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD) {
  return MMSYSERR_NODRIVER;
}

// WINMM is loaded when the first device opens, after the first frame.
WaveOutApi load_winmm_functions() {
  WaveOutApi api{};
  auto find = [](auto& function, const char* name) {
    function = system_function_as<std::remove_reference_t<decltype(function)>>(L"winmm.dll", name);
    return function != nullptr;
  };
  const bool all = find(api.open, "waveOutOpen") & find(api.prepare, "waveOutPrepareHeader") &
                   find(api.write, "waveOutWrite") & find(api.get_position, "waveOutGetPosition") &
                   find(api.reset, "waveOutReset") & find(api.unprepare, "waveOutUnprepareHeader") &
                   find(api.close, "waveOutClose");
  if (!all) api.open = no_wave_out;
  return api;
}

// Objects that threads left running may touch while the process ends are
// never destroyed.
struct Shared {
  std::atomic<const WaveOutApi*> api{nullptr};  // null: WINMM's
  std::mutex report_mutex;
  std::string no_sound_reason;  // empty while the last device opened plays
  std::vector<std::string> events;
  int dropped_events = 0;
  bool silent_at_end = false;
};
Shared& shared() {
  static Shared* s = new Shared;
  return *s;
}

const WaveOutApi* device_api() {
  const WaveOutApi* api = shared().api.load();
  return api != nullptr ? api : &winmm_wave_out();
}

void set_reason(const std::string& reason) {
  Shared& s = shared();
  std::lock_guard<std::mutex> lock(s.report_mutex);
  s.no_sound_reason = reason;
}

std::string seconds_text(uint64_t frames, int rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(frames) / rate);
  return text;
}

void add_event(const std::string& event, bool now_silent) {
  Shared& s = shared();
  std::lock_guard<std::mutex> lock(s.report_mutex);
  s.silent_at_end = now_silent;
  if (s.events.size() < 8) {
    s.events.push_back(event);
  } else {
    ++s.dropped_events;
  }
}

std::string mm_error_text(MMRESULT result) {
  switch (result) {
    case MMSYSERR_BADDEVICEID: return "there is no wave output device";
    case MMSYSERR_NODRIVER: return "there is no sound driver";
    case MMSYSERR_ALLOCATED: return "the wave output device is in use";
    case MMSYSERR_NOMEM: return "out of memory";
    case WAVERR_BADFORMAT: return "the wave output device refused 16-bit stereo at this rate";
    default: return "the wave output device could not be opened (error " + std::to_string(result) + ")";
  }
}

// One open of the wave mapper, on its own thread. Whoever gives up waiting
// marks it abandoned, and a late success is closed by the thread itself.
struct OpenAttempt {
  std::mutex mutex;
  std::condition_variable cv;
  const WaveOutApi* api = nullptr;
  int rate = 0;
  int64_t started_ns = 0;
  bool done = false;
  bool abandoned = false;
  HWAVEOUT device = nullptr;
  std::string failure;
};

std::shared_ptr<OpenAttempt> start_open(int rate) {
  auto attempt = std::make_shared<OpenAttempt>();
  attempt->api = device_api();
  attempt->rate = rate;
  attempt->started_ns = now_ns();
  std::thread([attempt] {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = static_cast<DWORD>(attempt->rate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = static_cast<DWORD>(attempt->rate) * 4;
    format.cbSize = 0;
    HWAVEOUT device = nullptr;
    const MMRESULT result = attempt->api->open(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
    bool close_it = false;
    {
      std::lock_guard<std::mutex> lock(attempt->mutex);
      attempt->done = true;
      if (result == MMSYSERR_NOERROR) {
        attempt->device = device;
      } else {
        attempt->failure = mm_error_text(result);
      }
      if (attempt->abandoned && attempt->device != nullptr) {
        attempt->device = nullptr;
        close_it = true;
      }
      attempt->cv.notify_all();
    }
    if (close_it) attempt->api->close(device);
  }).detach();
  return attempt;
}

// Waits until `deadline_ns`. Done: its device (the caller owns it) or null
// with `failure` set. Not done: null and `failure` empty; it goes on.
HWAVEOUT wait_open(OpenAttempt& attempt, int64_t deadline_ns, std::string& failure) {
  std::unique_lock<std::mutex> lock(attempt.mutex);
  while (!attempt.done) {
    const int64_t left = deadline_ns - now_ns();
    if (left <= 0) return nullptr;
    attempt.cv.wait_for(lock, std::chrono::nanoseconds(left));
  }
  failure = attempt.failure;
  HWAVEOUT device = attempt.device;
  attempt.device = nullptr;
  return device;
}

// Closes the device on a thread of its own, waiting a bounded time.
void close_bounded(const WaveOutApi* api, HWAVEOUT device) {
  if (device == nullptr) return;
  struct Done {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  };
  auto done = std::make_shared<Done>();
  std::thread([done, api, device] {
    api->reset(device);
    api->close(device);
    std::lock_guard<std::mutex> lock(done->mutex);
    done->done = true;
    done->cv.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(done->mutex);
  done->cv.wait_for(lock, std::chrono::nanoseconds(let_go_wait_ns), [&] { return done->done; });
}

void abandon_open(const std::shared_ptr<OpenAttempt>& attempt) {
  if (attempt == nullptr) return;
  HWAVEOUT device = nullptr;
  {
    std::lock_guard<std::mutex> lock(attempt->mutex);
    attempt->abandoned = true;
    device = attempt->device;
    attempt->device = nullptr;
  }
  close_bounded(attempt->api, device);
}

enum class Failure : int { none, error, stalled, too_fast, too_slow };

const char* failure_text(Failure failure) {
  switch (failure) {
    case Failure::none: break;
    case Failure::error: return "the sound device failed";
    case Failure::stalled: return "the sound device stopped answering";
    case Failure::too_fast: return "the sound device played faster than real time";
    case Failure::too_slow: return "the sound device fell behind real time";
  }
  return "";
}

// One opened device playing its own copy of the ring from show position
// `base`; shared by the device and the session's thread, so a thread stuck
// in the driver can be left behind without anything it uses going away.
// The copy is the ring turned so that its first frame is the ring's frame
// base % ring_frames: the device starts playing at its first frame.
struct Session {
  const WaveOutApi* api = nullptr;
  HWAVEOUT device = nullptr;
  int rate = 0;
  uint32_t ring_frames = 0;
  uint32_t turn = 0;  // the ring's frame at the copy's first frame
  uint64_t base = 0;
  std::vector<int16_t> buffer;
  WAVEHDR header{};

  std::atomic<bool> quit{false};
  std::atomic<bool> exited{false};
  std::atomic<uint64_t> heard{0};
  std::atomic<int64_t> progress_ns{0};     // when heard last moved
  std::atomic<int64_t> answered_ns{0};     // when a call into the driver last returned
  std::atomic<int64_t> first_write_ns{0};  // 0 until the buffer is playing
  std::atomic<Failure> failure{Failure::none};
  int64_t ahead_since_ns = 0;  // session thread only
  // How far the position heard is ahead of the time since the first write
  // (0 when it is not), as of `lead_at_ns`.
  std::atomic<int64_t> lead_ns{0};
  int64_t lead_at_ns = 0;  // session thread only

  // Copies `frames` ring frames from ring frame `from` into the turned copy.
  void copy_from_ring(const int16_t* ring, uint32_t from, uint32_t frames) {
    uint32_t at = (from + ring_frames - turn) % ring_frames;
    while (frames > 0) {
      const uint32_t n = std::min(frames, ring_frames - at);
      std::memcpy(buffer.data() + static_cast<size_t>(at) * 2, ring + static_cast<size_t>(from) * 2,
                  sizeof(int16_t) * 2 * n);
      frames -= n;
      from = (from + n) % ring_frames;
      at = (at + n) % ring_frames;
    }
  }
};

// The heard position from the played count, or a failure when it cannot
// be: ahead of the time since the first write only by what a sound card's
// clock gains, never more than a second behind it.
Failure publish_heard(Session& s, uint64_t played) {
  const int64_t now = now_ns();
  const int64_t since_ns = now - s.first_write_ns.load(std::memory_order_relaxed);
  const uint64_t elapsed = frames_in(since_ns, s.rate);
  const int64_t gained_ns = s.lead_at_ns != 0 ? (now - s.lead_at_ns) * clock_drift_ppm / 1000000 : 0;
  const uint64_t allowed = frames_in(since_ns + s.lead_ns.load(std::memory_order_relaxed) + gained_ns, s.rate);
  const uint64_t rate = static_cast<uint64_t>(s.rate);
  const bool ahead = played > allowed + rate / 10;
  if (!ahead) {
    s.ahead_since_ns = 0;
  } else if (s.ahead_since_ns == 0) {
    s.ahead_since_ns = now;
  }
  Failure failure = Failure::none;
  if (ahead && (now - s.ahead_since_ns > ahead_for_ns || played > allowed + rate)) {
    failure = Failure::too_fast;
  } else if (played + rate < elapsed) {
    failure = Failure::too_slow;
  }
  // Held back, the lead is kept to the nanosecond: counted back from whole
  // frames, it would lose what it gains between two looks.
  const int64_t lead = played >= allowed ? s.lead_ns.load(std::memory_order_relaxed) + gained_ns
                                         : ns_of(played, s.rate) - since_ns;
  s.lead_ns.store(std::max<int64_t>(lead, 0), std::memory_order_relaxed);
  s.lead_at_ns = now;
  uint64_t heard = s.base + std::min(played, allowed);
  const uint64_t before = s.heard.load(std::memory_order_relaxed);
  if (heard < before) heard = before;
  if (heard != before) s.progress_ns.store(now, std::memory_order_release);
  s.heard.store(heard, std::memory_order_release);
  return failure;
}

void session_loop(const std::shared_ptr<Session>& session) {
  Session& s = *session;
  raise_thread_priority();
  s.header.lpData = reinterpret_cast<LPSTR>(s.buffer.data());
  s.header.dwBufferLength = s.ring_frames * 4;
  s.header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
  s.header.dwLoops = 0xFFFFFFFFu;
  bool prepared = s.api->prepare(s.device, &s.header, sizeof s.header) == MMSYSERR_NOERROR;
  s.answered_ns.store(now_ns(), std::memory_order_release);
  if (!prepared || s.api->write(s.device, &s.header, sizeof s.header) != MMSYSERR_NOERROR) {
    s.failure.store(Failure::error, std::memory_order_release);
  } else {
    const int64_t now = now_ns();
    s.progress_ns.store(now, std::memory_order_release);
    s.first_write_ns.store(now, std::memory_order_release);
  }
  s.answered_ns.store(now_ns(), std::memory_order_release);
  PlayedFrames played;
  while (!s.quit.load(std::memory_order_acquire) && s.failure.load(std::memory_order_relaxed) == Failure::none) {
    MMTIME time{};
    time.wType = TIME_BYTES;
    const MMRESULT result = s.api->get_position(s.device, &time, sizeof time);
    s.answered_ns.store(now_ns(), std::memory_order_release);
    Failure failure = Failure::none;
    if (result != MMSYSERR_NOERROR) {
      failure = Failure::error;
    } else if (time.wType == TIME_BYTES) {
      failure = publish_heard(s, played.update(time.u.cb, 4));
    } else if (time.wType == TIME_SAMPLES) {
      failure = publish_heard(s, played.update(time.u.sample, 1));
    } else {
      failure = Failure::error;
    }
    if (failure != Failure::none) {
      s.failure.store(failure, std::memory_order_release);
      break;
    }
    std::this_thread::sleep_for(poll_every);
  }
  // Told to quit, or failed: the device lets go of the buffer, then closes.
  while (!s.quit.load(std::memory_order_acquire)) std::this_thread::sleep_for(poll_every);
  s.api->reset(s.device);
  if (prepared) s.api->unprepare(s.device, &s.header, sizeof s.header);
  s.api->close(s.device);
  s.exited.store(true, std::memory_order_release);
}

// Where the session is: the frames heard, and while the device shows no
// progress, the time since, so that the picture keeps going through a gap
// between the device's reports; never further past the time since the
// first write than the device's clock had gained.
uint64_t session_position(const Session& s) {
  const uint64_t heard = s.heard.load(std::memory_order_acquire);
  const int64_t first = s.first_write_ns.load(std::memory_order_acquire);
  if (first == 0) return heard;
  const int64_t now = now_ns();
  const int64_t quiet = now - s.progress_ns.load(std::memory_order_acquire) - coast_after_ns;
  if (quiet <= 0) return heard;
  const int64_t lead = s.lead_ns.load(std::memory_order_relaxed);
  return std::max(heard, std::min(heard + frames_in(quiet, s.rate), s.base + frames_in(now - first + lead, s.rate)));
}

class WaveOutDevice final : public SoundDevice {
 public:
  // With `device`, ready to play; without, silent until `pending` (an open
  // still under way) or a later reopen gives it one.
  WaveOutDevice(int rate, HWAVEOUT device, std::shared_ptr<OpenAttempt> pending)
      : rate_(rate), idle_device_(device), attempt_(std::move(pending)), clock_(rate) {}
  ~WaveOutDevice() override {
    stop();
    abandon_open(attempt_);
    close_bounded(device_api(), idle_device_);
  }

  void start(const int16_t* ring, uint32_t frames) override {
    stop();
    ring_ = ring;
    ring_frames_ = frames;
    reported_.store(0, std::memory_order_release);
    quit_watch_ = false;
    if (idle_device_ != nullptr) {
      HWAVEOUT device = idle_device_;
      idle_device_ = nullptr;
      begin_session(device, 0);
    } else {
      go_silent(0);
      next_open_ns_ = 0;  // a device stopped before is opened again at once
    }
    running_.store(true, std::memory_order_release);
    watcher_ = std::thread([this] { watch_loop(); });
  }

  void ring_written() override {
    std::lock_guard<std::mutex> lock(live_mutex_);
    if (live_ == nullptr || ring_ == nullptr) return;
    const int block = audio_write_block();
    const uint32_t block_frames = static_cast<uint32_t>(audio_block_frames());
    live_->copy_from_ring(ring_, static_cast<uint32_t>(block) * block_frames, block_frames);
  }

  uint64_t frames_heard() override {
    if (!running_.load(std::memory_order_acquire)) return reported_.load(std::memory_order_acquire);
    uint64_t frames = 0;
    {
      std::shared_ptr<Session> s = std::atomic_load(&position_session_);
      frames = s != nullptr ? session_position(*s) : clock_.frames();
    }
    // Never backwards across a change between the device and the clock.
    uint64_t before = reported_.load(std::memory_order_relaxed);
    while (frames > before && !reported_.compare_exchange_weak(before, frames, std::memory_order_acq_rel)) {
    }
    return std::max(frames, before);
  }

  void stop() override {
    running_.store(false, std::memory_order_release);
    if (watcher_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(watch_mutex_);
        quit_watch_ = true;
      }
      watch_cv_.notify_all();
      watcher_.join();
    }
    if (session_ != nullptr) end_session(true);
    std::lock_guard<std::mutex> lock(live_mutex_);
    ring_ = nullptr;
  }

 private:
  void begin_session(HWAVEOUT device, uint64_t at) {
    auto session = std::make_shared<Session>();
    session->api = device_api();
    session->device = device;
    session->rate = rate_;
    session->ring_frames = ring_frames_;
    session->turn = static_cast<uint32_t>(at % ring_frames_);
    session->base = at;
    session->heard.store(at, std::memory_order_relaxed);
    session->buffer.assign(static_cast<size_t>(ring_frames_) * 2, 0);
    {
      std::lock_guard<std::mutex> lock(live_mutex_);
      session->copy_from_ring(ring_, 0, ring_frames_);
      live_ = session.get();
    }
    session_ = session;
    std::atomic_store(&position_session_, session);
    std::thread([session] { session_loop(session); }).detach();
  }

  // Tells the session to let go; waits for it a bounded time when asked.
  void end_session(bool wait) {
    std::shared_ptr<Session> s = std::move(session_);
    {
      std::lock_guard<std::mutex> lock(live_mutex_);
      live_ = nullptr;
    }
    std::atomic_store(&position_session_, std::shared_ptr<Session>());
    s->quit.store(true, std::memory_order_release);
    if (!wait) return;
    const int64_t deadline = now_ns() + let_go_wait_ns;
    while (!s->exited.load(std::memory_order_acquire) && now_ns() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  void go_silent(uint64_t at) {
    clock_.restart(at);
    next_open_ns_ = now_ns() + reopen_every_ns;
  }

  // Watches the session and, while silent, opens the device again; never
  // calls into the driver itself, so stopping it is never held up.
  void watch_loop() {
    std::unique_lock<std::mutex> lock(watch_mutex_);
    while (!quit_watch_) {
      watch_cv_.wait_for(lock, watch_every);
      if (quit_watch_) break;
      if (session_ != nullptr) {
        check_session();
      } else {
        try_reopen();
      }
    }
  }

  void check_session() {
    Session& s = *session_;
    if (resume_pending_ && s.heard.load(std::memory_order_acquire) > resume_at_) {
      resume_pending_ = false;
      set_reason("");
      add_event("resumed at " + seconds_text(resume_at_, rate_), false);
    }
    Failure failure = s.failure.load(std::memory_order_acquire);
    const int64_t now = now_ns();
    if (failure == Failure::none && (now - s.progress_ns.load(std::memory_order_acquire) > stall_ns ||
                                     now - s.answered_ns.load(std::memory_order_acquire) > stall_ns)) {
      failure = Failure::stalled;
    }
    if (failure == Failure::none) return;
    const uint64_t at = std::max(session_position(s), reported_.load(std::memory_order_acquire));
    go_silent(at);
    const bool told_already = resume_pending_;
    resume_pending_ = false;
    end_session(false);
    set_reason(std::string("no sound: ") + failure_text(failure));
    if (!told_already) add_event("sound stopped at " + seconds_text(at, rate_) + ": " + failure_text(failure), true);
  }

  void try_reopen() {
    if (attempt_ == nullptr) {
      if (now_ns() < next_open_ns_) return;
      attempt_ = start_open(rate_);
      return;
    }
    std::string failure;
    HWAVEOUT device = wait_open(*attempt_, 0, failure);
    if (device == nullptr && failure.empty()) return;  // still opening
    attempt_.reset();
    if (device == nullptr) {
      next_open_ns_ = now_ns() + reopen_every_ns;
      return;
    }
    const uint64_t at = frames_heard();
    begin_session(device, at);
    // Told once the device plays, not when it merely opens.
    resume_pending_ = true;
    resume_at_ = at;
  }

  const int rate_;
  HWAVEOUT idle_device_;                  // opened, not playing
  std::shared_ptr<OpenAttempt> attempt_;  // watcher (or before start) only
  FrameClock clock_;
  uint32_t ring_frames_ = 0;
  std::shared_ptr<Session> session_;  // watcher (or start and stop) only
  // The session the position comes from, for any thread.
  std::shared_ptr<Session> position_session_;
  // The ring and the session whose copy ring_written keeps up to date.
  std::mutex live_mutex_;
  const int16_t* ring_ = nullptr;
  Session* live_ = nullptr;
  std::atomic<uint64_t> reported_{0};
  std::atomic<bool> running_{false};
  int64_t next_open_ns_ = 0;
  bool resume_pending_ = false;
  uint64_t resume_at_ = 0;

  std::mutex watch_mutex_;
  std::condition_variable watch_cv_;
  bool quit_watch_ = false;
  std::thread watcher_;
};

std::shared_ptr<OpenAttempt> early_attempt;

std::unique_ptr<SoundDevice> device_from_attempt(const std::shared_ptr<OpenAttempt>& attempt, int rate) {
  std::string failure;
  HWAVEOUT device = wait_open(*attempt, attempt->started_ns + open_wait_ns, failure);
  if (device != nullptr) {
    set_reason("");
    return std::make_unique<WaveOutDevice>(rate, device, nullptr);
  }
  if (!failure.empty()) {
    set_reason("no sound: " + failure);
    return nullptr;
  }
  set_reason("no sound: the wave output device did not open within a second");
  add_event("no sound at the start: the wave output device did not open within a second", true);
  return std::make_unique<WaveOutDevice>(rate, nullptr, attempt);
}

std::unique_ptr<SoundDevice> open_installed_device(int rate) {
  std::shared_ptr<OpenAttempt> attempt = std::move(early_attempt);
  if (attempt != nullptr && attempt->rate == rate) {
    std::unique_ptr<SoundDevice> device = device_from_attempt(attempt, rate);
    if (device != nullptr) return device;
    return open_silent_clock_device(rate);
  }
  if (attempt != nullptr) abandon_open(attempt);
  return open_default_sound_device(rate);
}

}  // namespace

const WaveOutApi& winmm_wave_out() {
  static const WaveOutApi functions = load_winmm_functions();
  return functions;
}

void use_wave_out_api(const WaveOutApi* api) { shared().api.store(api); }

std::unique_ptr<SoundDevice> open_wave_out_device(int rate) { return device_from_attempt(start_open(rate), rate); }

std::unique_ptr<SoundDevice> open_default_sound_device(int rate) {
  std::unique_ptr<SoundDevice> device = open_wave_out_device(rate);
  if (device != nullptr) return device;
  return open_silent_clock_device(rate);
}

const char* audio_no_sound_reason() {
  Shared& s = shared();
  std::lock_guard<std::mutex> lock(s.report_mutex);
  return s.no_sound_reason.empty() ? nullptr : s.no_sound_reason.c_str();
}

std::string audio_sound_report() {
  Shared& s = shared();
  std::lock_guard<std::mutex> lock(s.report_mutex);
  std::string line;
  if (s.events.empty()) {
    if (s.no_sound_reason.empty()) return "";
    return s.no_sound_reason + "; the show ran in silence";
  }
  for (const std::string& event : s.events) {
    if (!line.empty()) line += "; ";
    line += event;
  }
  if (s.dropped_events > 0) line += "; and " + std::to_string(s.dropped_events) + " more changes";
  if (s.silent_at_end) line += "; the rest of the show ran in silence";
  return line;
}

void audio_clear_sound_report() {
  Shared& s = shared();
  std::lock_guard<std::mutex> lock(s.report_mutex);
  s.events.clear();
  s.dropped_events = 0;
  s.silent_at_end = false;
}

void raise_thread_priority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL); }

void platform_audio_open_early(int rate) {
  if (early_attempt != nullptr) abandon_open(early_attempt);
  early_attempt = start_open(rate);
}

void platform_audio_install() {
  audio_set_device_factory(open_installed_device);
  audio_set_feeder_start_hook(raise_thread_priority);
}
