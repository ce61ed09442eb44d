// ALSA's default PCM through libasound, loaded at run time so that a
// machine without ALSA (or without its development files) still runs the
// show. QELV4_LIBASOUND names another library with the same functions (the
// tests load a stand-in this way).
//
// Nothing here lets the show wait on the sound: every call into libasound
// runs on a thread of its own (the open, each PCM's writer, its close), and
// whoever waits for one waits a bounded time and then abandons it. A writer
// copies the looping ring into the device period by period; the position
// heard is the frames written minus the device delay: the device's own
// clock, ahead of the monotonic one only as far as a sound card's clock
// drifts, and never more than a second behind the time since playback
// started. When the device stops answering, takes nothing, tells no delay,
// plays faster or slower than time passes, or fails, the clock takes over
// from the time since playback started, and a new open is tried every two
// seconds; so it is when the first open fails.
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/sound/audio_alsa.h"
#include "platform/shared/audio_devices.h"
#include "platform/shared/audio_frame_clock.h"
#include "player/audio_output.h"

namespace {

// The few libasound entry points we use, declared from its documented
// signatures. snd_pcm_t is opaque; frame counts are longs.
struct snd_pcm_t;
using snd_pcm_sframes_t = long;
using snd_pcm_uframes_t = unsigned long;
using ErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                              const char* fmt, ...);

constexpr int stream_playback = 0;        // SND_PCM_STREAM_PLAYBACK
constexpr int open_nonblock = 1;          // SND_PCM_NONBLOCK
constexpr int format_s16_le = 2;          // SND_PCM_FORMAT_S16_LE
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

// About half a second in the device: still well inside the two-second ring.
// Sound servers underrun and stall with much less (a null sink through the
// pulse plugin stops taking data at 300 ms and below), and the position
// heard subtracts the device delay whatever its size.
constexpr unsigned device_latency_us = 500000;
// Frames handed to the device per write at most.
constexpr uint32_t write_frames = 441;
// A device that makes no progress for this long has gone away.
constexpr int64_t stall_ns = 500'000'000;
// A device stuck this long is started again before it counts as gone.
constexpr int64_t kick_ns = 150'000'000;
// A device quiet for longer than a block no longer holds the position back.
constexpr int64_t coast_after_ns = 20'000'000;
// The position never trails the time since playback started by more than
// this, whatever the device does: a device that far behind has failed.
constexpr int64_t most_behind_ns = 1'000'000'000;
constexpr int64_t ahead_for_ns = 1'000'000'000;
// Sound cards and servers keep time by clocks of their own, which run a few
// hundred parts per million off the monotonic clock (a sound server's null
// sink was seen 415 ppm fast). What the device counts as played is what is
// heard, so its position may gain on the monotonic clock at this rate;
// held to the monotonic clock itself, the picture fell ever further behind
// the sound of such a device. Only gained at this rate, a lead cannot jump:
// a device that races ahead for a moment moves the position no further.
constexpr int64_t clock_drift_ppm = 1000;
// The longest the show waits for the device to open at start-up, counted
// from when the open began, and for a writer or a close to let go.
constexpr int64_t open_wait_ns = 1'000'000'000;
constexpr int64_t let_go_wait_ns = 300'000'000;
// How often a lost device is opened again.
constexpr int64_t reopen_every_ns = 2'000'000'000;
constexpr auto idle_wait = std::chrono::milliseconds(2);
// A PCM set up longer ago than this is opened afresh before it plays.
constexpr int64_t idle_afresh_ns = 200'000'000;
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

// Objects that threads left running may touch while the process ends are
// never destroyed: a static destructor must not pull them from under a
// writer stuck in the library.
struct Shared {
  std::mutex load_mutex;
  const Alsa* loaded = nullptr;
  std::string load_failure;

  std::mutex report_mutex;
  std::string no_sound_reason;  // empty while the last device opened plays
  std::vector<std::string> events;
  int dropped_events = 0;
  bool silent_at_end = false;
  // The one event so far is that the show started without sound.
  bool only_start_told = false;

  std::atomic<uint32_t> underruns{0};
  std::atomic<uint32_t> restarts{0};
  std::atomic<bool> fell_back{false};
};
Shared& shared() {
  static Shared* s = new Shared;
  return *s;
}

template <typename Fn>
bool bind(void* library, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(library, name));
  return fn != nullptr;
}

const Alsa* load_alsa() {
  Shared& s = shared();
  std::lock_guard<std::mutex> lock(s.load_mutex);
  if (s.loaded != nullptr || !s.load_failure.empty()) return s.loaded;
  const char* chosen = std::getenv("QELV4_LIBASOUND");
  const std::string name = chosen != nullptr && chosen[0] != '\0' ? chosen : "libasound.so.2";
  // Kept loaded for the life of the process.
  void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    s.load_failure = name + " could not be loaded";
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
    s.load_failure = name + " lacks the PCM functions";
    return nullptr;
  }
  alsa.set_error_handler(silent_alsa_error);
  s.loaded = &alsa;
  return s.loaded;
}

constexpr const char* start_event = "no sound at the start: ";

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

// What happened to the sound during the show, for the line after it.
void add_event(const std::string& event, bool now_silent) {
  Shared& s = shared();
  std::lock_guard<std::mutex> lock(s.report_mutex);
  s.silent_at_end = now_silent;
  s.only_start_told = s.events.empty() && event.rfind(start_event, 0) == 0;
  if (s.events.size() < 8) {
    s.events.push_back(event);
  } else {
    ++s.dropped_events;
  }
}

// Runs `work` on a thread of its own and waits until `deadline_ns` for it;
// true if it finished. A thread that is still inside the library then is
// left to finish, or not, on its own.
template <typename Work>
bool run_bounded(Work work, int64_t deadline_ns) {
  struct Done {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  };
  auto done = std::make_shared<Done>();
  std::thread([done, work]() mutable {
    work();
    std::lock_guard<std::mutex> lock(done->mutex);
    done->done = true;
    done->cv.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(done->mutex);
  while (!done->done) {
    const int64_t left = deadline_ns - now_ns();
    if (left <= 0) return false;
    done->cv.wait_for(lock, std::chrono::nanoseconds(left));
  }
  return true;
}

void close_bounded(const Alsa* alsa, snd_pcm_t* pcm) {
  if (pcm == nullptr) return;
  (void)run_bounded([alsa, pcm] { alsa->pcm_close(pcm); }, now_ns() + let_go_wait_ns);
}

// One open of the default PCM, on its own thread. Whoever gives up waiting
// marks it abandoned, and a late success is closed by the thread itself.
struct OpenAttempt {
  std::mutex mutex;
  std::condition_variable cv;
  int rate = 0;
  int64_t started_ns = 0;
  bool done = false;
  bool abandoned = false;
  snd_pcm_t* pcm = nullptr;
  std::string failure;
};

std::string open_pcm(const Alsa& alsa, int rate, snd_pcm_t** out) {
  snd_pcm_t* pcm = nullptr;
  // Non-blocking, so that a busy device fails at once instead of waiting;
  // writes stay non-blocking too.
  int err = alsa.pcm_open(&pcm, "default", stream_playback, open_nonblock);
  if (err < 0) {
    return std::string("the default ALSA device could not be opened (") + alsa.strerror(err) + ")";
  }
  err = alsa.pcm_set_params(pcm, format_s16_le, access_rw_interleaved, 2, static_cast<unsigned>(rate),
                            1, device_latency_us);
  if (err < 0) {
    std::string failure = "the default ALSA device refused 16-bit stereo at " + std::to_string(rate) +
                          " Hz (" + alsa.strerror(err) + ")";
    alsa.pcm_close(pcm);
    return failure;
  }
  *out = pcm;
  return "";
}

std::shared_ptr<OpenAttempt> start_open(const Alsa* alsa, int rate) {
  auto attempt = std::make_shared<OpenAttempt>();
  attempt->rate = rate;
  attempt->started_ns = now_ns();
  std::thread([attempt, alsa] {
    snd_pcm_t* pcm = nullptr;
    std::string failure = open_pcm(*alsa, attempt->rate, &pcm);
    bool close_it = false;
    {
      std::lock_guard<std::mutex> lock(attempt->mutex);
      attempt->done = true;
      attempt->failure = failure;
      attempt->pcm = pcm;
      if (attempt->abandoned && pcm != nullptr) {
        attempt->pcm = nullptr;
        close_it = true;
      }
      attempt->cv.notify_all();
    }
    if (close_it) alsa->pcm_close(pcm);
  }).detach();
  return attempt;
}

// Waits until `deadline_ns` for the attempt. Done: its PCM (taken: the
// caller owns it) or null with `failure` set. Not done: null and `failure`
// empty; the attempt goes on.
snd_pcm_t* wait_open(OpenAttempt& attempt, int64_t deadline_ns, std::string& failure) {
  std::unique_lock<std::mutex> lock(attempt.mutex);
  while (!attempt.done) {
    const int64_t left = deadline_ns - now_ns();
    if (left <= 0) return nullptr;
    attempt.cv.wait_for(lock, std::chrono::nanoseconds(left));
  }
  failure = attempt.failure;
  snd_pcm_t* pcm = attempt.pcm;
  attempt.pcm = nullptr;
  return pcm;
}

void abandon_open(const Alsa* alsa, const std::shared_ptr<OpenAttempt>& attempt) {
  if (attempt == nullptr) return;
  snd_pcm_t* pcm = nullptr;
  {
    std::lock_guard<std::mutex> lock(attempt->mutex);
    attempt->abandoned = true;
    pcm = attempt->pcm;
    attempt->pcm = nullptr;
  }
  close_bounded(alsa, pcm);
}

enum class Failure : int { none, error, stalled, took_nothing, no_position, too_fast, too_slow, absurd_delay };

const char* failure_text(Failure failure) {
  switch (failure) {
    case Failure::none:
      break;
    case Failure::error:
      return "the sound device failed";
    case Failure::stalled:
      return "the sound device stopped answering";
    case Failure::took_nothing:
      return "the sound device took no data";
    case Failure::no_position:
      return "the sound device gave no position";
    case Failure::too_fast:
      return "the sound device played faster than real time";
    case Failure::too_slow:
      return "the sound device fell behind real time";
    case Failure::absurd_delay:
      return "the sound device reported an impossible delay";
  }
  return "";
}

// One opened PCM playing the ring from position `base` (frames since the
// show's playback started) on a writer thread of its own. Shared by the
// device and the writer, so a writer stuck in the library can be left
// behind without anything it uses going away.
struct Session {
  const Alsa* alsa = nullptr;
  snd_pcm_t* pcm = nullptr;
  int rate = 0;
  const int16_t* ring = nullptr;
  uint32_t ring_frames = 0;
  // Where the stream last (re)started, and when it first took data since
  // (0: not yet); the writer sets them, readers use them to bound coasting.
  std::atomic<uint64_t> base{0};
  const std::atomic<uint64_t>* ring_epoch = nullptr;
  // The PCM has stood set up but idle: open it afresh before playing.
  bool open_afresh = false;

  // Held while the writer copies from the ring; `quit` is set under it, so
  // once stop has set it the ring is never read again.
  std::mutex ring_mutex;
  bool quit = false;
  // The device asked to stop for good (the PCM is then closed by the
  // writer) rather than for another start (the PCM is handed back).
  bool retire = false;

  std::atomic<uint64_t> heard{0};
  // When the device last took data or moved the position on (a device
  // that does neither has stalled), when the position last moved on (the
  // position coasts with the clock from there), and when the device last
  // told its delay (without it there is no position to go by).
  std::atomic<int64_t> progress_ns{0};
  std::atomic<int64_t> heard_ns{0};
  std::atomic<int64_t> position_ns{0};
  // How far the position heard is ahead of the time since the first write
  // (0 when it is not), as of `lead_at_ns`: the device's clock gaining on
  // the monotonic one.
  std::atomic<int64_t> lead_ns{0};
  int64_t lead_at_ns = 0;  // writer only
  // The last write was taken whole by nothing: it returned no frames.
  std::atomic<bool> took_nothing{false};
  std::atomic<int64_t> first_write_ns{0};
  int64_t restarted_ns = 0;  // writer only
  std::atomic<Failure> failure{Failure::none};

  std::mutex exit_mutex;
  std::condition_variable exit_cv;
  bool exited = false;
  bool pcm_returned = false;  // the writer ended with the PCM still usable

  uint64_t written = 0;  // writer only
  int64_t started_ns = 0;  // writer only: the first write
  int64_t ahead_since_ns = 0;  // writer only
  int16_t chunk[write_frames * 2] = {};
};

// Where the session is: the frames heard, and while the device shows no
// progress, the time since, so that the picture keeps going through a
// stall instead of losing it; never further past the time since the first
// write than the device's clock had gained.
uint64_t session_position(const Session& s) {
  const uint64_t heard = s.heard.load(std::memory_order_acquire);
  const int64_t first = s.first_write_ns.load(std::memory_order_acquire);
  if (first == 0) return heard;
  const int64_t now = now_ns();
  const int64_t quiet = now - s.heard_ns.load(std::memory_order_acquire) - coast_after_ns;
  if (quiet <= 0) return heard;
  const uint64_t base = s.base.load(std::memory_order_acquire);
  const int64_t lead = s.lead_ns.load(std::memory_order_relaxed);
  return std::max(heard, std::min(heard + frames_in(quiet, s.rate), base + frames_in(now - first + lead, s.rate)));
}

bool should_quit(Session& s) {
  std::lock_guard<std::mutex> lock(s.ring_mutex);
  return s.quit;
}

// The heard position from the written frames and the device delay, or a
// failure when it cannot be: ahead of the time since the first write only
// by what a sound card's clock gains, never more than a second behind it.
// A delay the device does not tell leaves the position where it was, to
// coast with the clock; the watcher gives up on a device that goes on so.
Failure publish_heard(Session& s, uint64_t& behind) {
  behind = 0;
  snd_pcm_sframes_t delay = 0;
  if (s.alsa->pcm_delay(s.pcm, &delay) < 0) return Failure::none;
  const int64_t now = now_ns();
  s.position_ns.store(now, std::memory_order_release);
  const uint64_t base = s.base.load(std::memory_order_relaxed);
  const uint64_t in_session = s.written - base;
  if (delay < 0) delay = 0;
  // Some slack: a device may count a little of its own latency in.
  if (static_cast<uint64_t>(delay) > in_session + static_cast<uint64_t>(s.rate) / 2) return Failure::absurd_delay;
  const uint64_t played = in_session > static_cast<uint64_t>(delay) ? in_session - delay : 0;
  const int64_t since_ns = now - s.started_ns;
  const uint64_t elapsed = frames_in(since_ns, s.rate);
  // As far ahead as at the last look, and what a sound card's clock gains
  // since.
  const int64_t gained_ns = s.lead_at_ns != 0 ? (now - s.lead_at_ns) * clock_drift_ppm / 1000000 : 0;
  const uint64_t allowed = frames_in(since_ns + s.lead_ns.load(std::memory_order_relaxed) + gained_ns, s.rate);
  // A sound server's first delay reports may lag the data just sent; a
  // device ahead of time for a second, or by a second, plays faster than
  // real time.
  const bool ahead = played > allowed + static_cast<uint64_t>(s.rate) / 10;
  if (!ahead) {
    s.ahead_since_ns = 0;
  } else if (s.ahead_since_ns == 0) {
    s.ahead_since_ns = now;
  }
  Failure failure = Failure::none;
  if (ahead && (now - s.ahead_since_ns > ahead_for_ns || played > allowed + static_cast<uint64_t>(s.rate))) {
    failure = Failure::too_fast;
  } else if (played + static_cast<uint64_t>(s.rate) < elapsed) {
    failure = Failure::too_slow;
  }
  if (played < elapsed) behind = elapsed - played;
  // Held back, the lead is what it may be to the nanosecond: counted back
  // from whole frames, it would lose what it gains between two looks.
  const int64_t lead = played >= allowed ? s.lead_ns.load(std::memory_order_relaxed) + gained_ns
                                         : ns_of(played, s.rate) - since_ns;
  s.lead_ns.store(std::max<int64_t>(lead, 0), std::memory_order_relaxed);
  s.lead_at_ns = now;
  uint64_t heard = base + std::min(played, allowed);
  const uint64_t before = s.heard.load(std::memory_order_relaxed);
  if (heard < before) heard = before;
  if (heard != before) {
    s.progress_ns.store(now, std::memory_order_release);
    s.heard_ns.store(now, std::memory_order_release);
  }
  s.heard.store(heard, std::memory_order_release);
  return failure;
}

// A stream (re)started now: not stalled, not yet heard from.
void mark_fresh(Session& s) {
  const int64_t now = now_ns();
  s.progress_ns.store(now, std::memory_order_release);
  s.heard_ns.store(now, std::memory_order_release);
  s.position_ns.store(now, std::memory_order_release);
}

// Starts the stream again at `at`: what it held is dropped and the ring is
// written again from there, so the position does not skip back.
bool restart_at(Session& s, uint64_t at) {
  shared().restarts.fetch_add(1, std::memory_order_relaxed);
  s.alsa->pcm_drop(s.pcm);
  if (s.alsa->pcm_prepare(s.pcm) < 0) return false;
  s.heard.store(std::max(at, s.heard.load(std::memory_order_relaxed)), std::memory_order_release);
  s.first_write_ns.store(0, std::memory_order_release);
  s.base.store(at, std::memory_order_release);
  s.written = at;
  s.started_ns = 0;
  s.ahead_since_ns = 0;
  s.lead_ns.store(0, std::memory_order_relaxed);
  s.lead_at_ns = 0;
  mark_fresh(s);
  return true;
}

// The pulse plugin can end up neither taking data nor playing, or playing
// ahead of time with a delay of 0, after an underrun at the server or when
// its stream had stood idle; starting it again from the position heard
// frees it. At most once in a while: a device that keeps doing it has
// failed.
bool may_restart(Session& s) {
  const int64_t now = now_ns();
  if (s.restarted_ns != 0 && now - s.restarted_ns < reopen_every_ns) return false;
  s.restarted_ns = now;
  return true;
}

// From where the position got to while the device was stuck, so the picture
// does not wait for the sound to catch up.
bool restart_stream(Session& s) { return may_restart(s) && restart_at(s, session_position(s)); }

void write_loop(const std::shared_ptr<Session>& session) {
  Session& s = *session;
  raise_thread_priority();
  mark_fresh(s);
  bool usable = true;
  if (s.open_afresh) {
    // A PCM left prepared for seconds (the instruments render between the
    // open and the first write) comes out of the pulse plugin with its
    // stream already running: writes are dropped and the delay reads 0.
    s.alsa->pcm_close(s.pcm);
    s.pcm = nullptr;
    if (!open_pcm(*s.alsa, s.rate, &s.pcm).empty()) {
      s.failure.store(Failure::error, std::memory_order_release);
      usable = false;
    }
    mark_fresh(s);
  }
  while (usable) {
    uint32_t frames = 0;
    {
      std::lock_guard<std::mutex> lock(s.ring_mutex);
      if (s.quit) break;
      // Pairs with ring_written(): the blocks rendered so far are visible.
      (void)s.ring_epoch->load(std::memory_order_acquire);
      const uint32_t offset = static_cast<uint32_t>(s.written % s.ring_frames);
      frames = std::min(write_frames, s.ring_frames - offset);
      std::memcpy(s.chunk, s.ring + static_cast<size_t>(offset) * 2, sizeof(int16_t) * 2 * frames);
    }
    if (s.started_ns == 0) {
      s.started_ns = now_ns();
      s.first_write_ns.store(s.started_ns, std::memory_order_release);
    }
    const snd_pcm_sframes_t result = s.alsa->pcm_writei(s.pcm, s.chunk, frames);
    bool wrote = false;
    if (result > 0) {
      s.written += static_cast<uint64_t>(result);
      wrote = true;
      s.took_nothing.store(false, std::memory_order_relaxed);
      s.progress_ns.store(now_ns(), std::memory_order_release);
    } else if (result == 0) {
      // Neither taken nor refused: no progress, and nothing to recover.
      s.took_nothing.store(true, std::memory_order_relaxed);
    } else if (result != -EAGAIN) {
      if (result == -EPIPE) shared().underruns.fetch_add(1, std::memory_order_relaxed);
      if (s.alsa->pcm_recover(s.pcm, static_cast<int>(result), 1) < 0) {
        s.failure.store(Failure::error, std::memory_order_release);
        usable = false;
        break;
      }
    }
    uint64_t behind = 0;
    const Failure failure = publish_heard(s, behind);
    // Back from a stall, behind the time since its first write (which the
    // position followed meanwhile): go on from there, as after a reopen,
    // rather than hold the picture back or end the show late.
    if (failure == Failure::none && behind > static_cast<uint64_t>(s.rate) / 5 && may_restart(s)) {
      const uint64_t at = s.base.load(std::memory_order_relaxed) + frames_in(now_ns() - s.started_ns, s.rate);
      if (restart_at(s, at)) continue;
    }
    const bool stuck = now_ns() - s.progress_ns.load(std::memory_order_relaxed) > kick_ns;
    if ((failure == Failure::too_fast || (failure == Failure::none && stuck)) && restart_stream(s)) continue;
    if (failure != Failure::none) {
      s.failure.store(failure, std::memory_order_release);
      usable = false;
      break;
    }
    if (!wrote) std::this_thread::sleep_for(idle_wait);
  }
  // Wait to be told whether the PCM is kept or closed; the device tells at
  // once when it stops, and on a failure it tells as soon as it sees it.
  while (!should_quit(s)) std::this_thread::sleep_for(idle_wait);
  bool retire = false;
  {
    std::lock_guard<std::mutex> lock(s.ring_mutex);
    retire = s.retire;
  }
  bool keep = false;
  if (s.pcm != nullptr) {
    // Dropping leaves the PCM set up but not prepared; prepare it so the
    // next start can write again.
    s.alsa->pcm_drop(s.pcm);
    if (usable && !retire) usable = s.alsa->pcm_prepare(s.pcm) >= 0;
    keep = usable && !retire;
    if (!keep) s.alsa->pcm_close(s.pcm);
  }
  std::lock_guard<std::mutex> lock(s.exit_mutex);
  s.exited = true;
  s.pcm_returned = keep;
  s.exit_cv.notify_all();
}

// Tells the writer to stop and waits a bounded time. The PCM if the writer
// let go of it in time and it can play again (only when not retiring),
// else null: the writer closes it, or is stuck and is left behind.
snd_pcm_t* end_session(Session& s, bool retire) {
  {
    std::lock_guard<std::mutex> lock(s.ring_mutex);
    s.quit = true;
    s.retire = retire;
  }
  std::unique_lock<std::mutex> lock(s.exit_mutex);
  const int64_t deadline = now_ns() + let_go_wait_ns;
  while (!s.exited) {
    const int64_t left = deadline - now_ns();
    if (left <= 0) return nullptr;
    s.exit_cv.wait_for(lock, std::chrono::nanoseconds(left));
  }
  return s.pcm_returned ? s.pcm : nullptr;
}

class AlsaDevice final : public SoundDevice {
 public:
  // With `pcm`, ready to play; without, silent until `pending` (an open
  // still under way) or a later reopen gives it one.
  AlsaDevice(const Alsa* alsa, int rate, snd_pcm_t* pcm, std::shared_ptr<OpenAttempt> pending)
      : alsa_(alsa), rate_(rate), idle_pcm_(pcm), idle_since_ns_(now_ns()), attempt_(std::move(pending)), clock_(rate) {}
  ~AlsaDevice() override {
    stop();
    abandon_open(alsa_, attempt_);
    close_bounded(alsa_, idle_pcm_);
  }

  void start(const int16_t* ring, uint32_t frames) override {
    stop();
    started_ns_.store(now_ns(), std::memory_order_release);
    ring_ = ring;
    ring_frames_ = frames;
    reported_.store(0, std::memory_order_release);
    quit_watch_ = false;
    if (idle_pcm_ != nullptr) {
      snd_pcm_t* pcm = idle_pcm_;
      idle_pcm_ = nullptr;
      begin_session(pcm, 0, now_ns() - idle_since_ns_ > idle_afresh_ns);
    } else {
      go_silent(0);
    }
    running_.store(true, std::memory_order_release);
    watcher_ = std::thread([this] { watch_loop(); });
  }

  void ring_written() override { ring_epoch_.fetch_add(1, std::memory_order_release); }

  uint64_t frames_heard() override {
    // Stopped: where it stopped.
    if (!running_.load(std::memory_order_acquire)) return reported_.load(std::memory_order_acquire);
    Session* s = live_.load(std::memory_order_acquire);
    uint64_t frames = s != nullptr ? session_position(*s) : clock_.frames();
    frames = std::max(frames, show_clock_frames(frames_in(most_behind_ns, rate_)));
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
    if (session_ != nullptr) {
      live_.store(nullptr, std::memory_order_release);
      idle_pcm_ = end_session(*session_, false);
      idle_since_ns_ = now_ns();
      retired_.push_back(std::move(session_));
    }
    ring_ = nullptr;
  }

 private:
  // The frames in the time since start(), less `less`.
  uint64_t show_clock_frames(uint64_t less) const {
    const uint64_t since = frames_in(now_ns() - started_ns_.load(std::memory_order_acquire), rate_);
    return since > less ? since - less : 0;
  }

  void begin_session(snd_pcm_t* pcm, uint64_t at, bool open_afresh) {
    auto session = std::make_shared<Session>();
    session->alsa = alsa_;
    session->pcm = pcm;
    session->rate = rate_;
    session->ring = ring_;
    session->ring_frames = ring_frames_;
    session->base.store(at, std::memory_order_relaxed);
    session->written = at;
    session->ring_epoch = &ring_epoch_;
    session->heard.store(at, std::memory_order_relaxed);
    session->open_afresh = open_afresh;
    session_ = session;
    live_.store(session.get(), std::memory_order_release);
    std::thread([session] { write_loop(session); }).detach();
  }

  void go_silent(uint64_t at) {
    clock_.restart(at);
    live_.store(nullptr, std::memory_order_release);
    next_open_ns_ = now_ns() + reopen_every_ns;
  }

  // Watches the writer and, while silent, opens the device again; never
  // calls into the library itself, so stopping it is never held up.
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
    if (failure == Failure::none && now - s.progress_ns.load(std::memory_order_acquire) > stall_ns) {
      failure = s.took_nothing.load(std::memory_order_relaxed) ? Failure::took_nothing : Failure::stalled;
    }
    if (failure == Failure::none && now - s.position_ns.load(std::memory_order_acquire) > stall_ns) {
      failure = Failure::no_position;
    }
    if (failure == Failure::none) return;
    // The clock takes over from the time since playback started (less the
    // block a quiet device is given), not from where the device got to: a
    // device that fell behind, or one opened again and again, must not
    // leave the show late.
    const uint64_t clock_at = show_clock_frames(frames_in(coast_after_ns, rate_));
    const uint64_t at = std::max({session_position(s), reported_.load(std::memory_order_acquire), clock_at});
    go_silent(at);
    // A reopened device that never played: the stop told before stands.
    const bool told_already = resume_pending_;
    resume_pending_ = false;
    // The writer closes the PCM, or stays stuck: either way not our wait.
    {
      std::lock_guard<std::mutex> ring_lock(s.ring_mutex);
      s.quit = true;
      s.retire = true;
    }
    retired_.push_back(std::move(session_));
    shared().fell_back.store(true, std::memory_order_relaxed);
    set_reason(std::string("no sound: ") + failure_text(failure));
    if (!told_already) add_event("sound stopped at " + seconds_text(at, rate_) + ": " + failure_text(failure), true);
  }

  void try_reopen() {
    if (attempt_ == nullptr) {
      if (now_ns() < next_open_ns_) return;
      attempt_ = start_open(alsa_, rate_);
      return;
    }
    std::string failure;
    snd_pcm_t* pcm = wait_open(*attempt_, 0, failure);
    if (pcm == nullptr && failure.empty()) return;  // still opening
    attempt_.reset();
    if (pcm == nullptr) {
      next_open_ns_ = now_ns() + reopen_every_ns;
      return;
    }
    const uint64_t at = frames_heard();
    begin_session(pcm, at, false);
    // Told once the device plays, not when it merely opens.
    resume_pending_ = true;
    resume_at_ = at;
  }

  const Alsa* alsa_;
  const int rate_;
  snd_pcm_t* idle_pcm_;                  // opened, not playing
  int64_t idle_since_ns_;
  std::shared_ptr<OpenAttempt> attempt_;  // watcher (or before start) only
  FrameClock clock_;
  const int16_t* ring_ = nullptr;
  uint32_t ring_frames_ = 0;
  std::atomic<uint64_t> ring_epoch_{0};
  std::shared_ptr<Session> session_;  // the one playing, or null when silent
  // Sessions that ended, kept for the device's life: a reader may still
  // hold one it took from live_ just before the change.
  std::vector<std::shared_ptr<Session>> retired_;
  std::atomic<Session*> live_{nullptr};
  std::atomic<uint64_t> reported_{0};
  std::atomic<bool> running_{false};
  std::atomic<int64_t> started_ns_{0};
  int64_t next_open_ns_ = 0;
  bool resume_pending_ = false;  // watcher only
  uint64_t resume_at_ = 0;

  std::mutex watch_mutex_;
  std::condition_variable watch_cv_;
  bool quit_watch_ = false;
  std::thread watcher_;
};

// A device opened before the show by platform_audio_open_early, waiting for
// the player's first audio_open. Main thread only.
std::shared_ptr<OpenAttempt> early_attempt;

std::unique_ptr<SoundDevice> device_from_attempt(const Alsa* alsa, const std::shared_ptr<OpenAttempt>& attempt,
                                                 int rate) {
  std::string failure;
  snd_pcm_t* pcm = wait_open(*attempt, attempt->started_ns + open_wait_ns, failure);
  if (pcm != nullptr) {
    set_reason("");
    return std::make_unique<AlsaDevice>(alsa, rate, pcm, nullptr);
  }
  if (!failure.empty()) {
    // No server yet, or no device: play in silence and open again every
    // two seconds, as after a loss. Each try is one failing open on a
    // thread of its own.
    set_reason("no sound: " + failure);
    add_event(start_event + failure, true);
    return std::make_unique<AlsaDevice>(alsa, rate, nullptr, nullptr);
  }
  // Still opening: play in silence and take the device if it comes.
  const std::string reason = "no sound: the default ALSA device did not open within a second";
  set_reason(reason);
  add_event(std::string(start_event) + "the default ALSA device did not open within a second", true);
  return std::make_unique<AlsaDevice>(alsa, rate, nullptr, attempt);
}

// The factory audio_open uses: the device opened early when it suits, else a
// new one.
std::unique_ptr<SoundDevice> open_installed_device(int rate) {
  std::shared_ptr<OpenAttempt> attempt = std::move(early_attempt);
  if (attempt != nullptr && attempt->rate == rate) {
    std::unique_ptr<SoundDevice> device = device_from_attempt(load_alsa(), attempt, rate);
    if (device != nullptr) return device;
    return open_silent_clock_device(rate);
  }
  if (attempt != nullptr) abandon_open(load_alsa(), attempt);
  return open_default_sound_device(rate);
}

}  // namespace

std::unique_ptr<SoundDevice> open_alsa_device(int rate) {
  const Alsa* alsa = load_alsa();
  if (alsa == nullptr) {
    set_reason("no sound: " + shared().load_failure);
    return nullptr;
  }
  shared().underruns.store(0, std::memory_order_relaxed);
  shared().fell_back.store(false, std::memory_order_relaxed);
  return device_from_attempt(alsa, start_open(alsa, rate), rate);
}

std::unique_ptr<SoundDevice> open_default_sound_device(int rate) {
  std::unique_ptr<SoundDevice> device = open_alsa_device(rate);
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
  if (s.only_start_told && s.silent_at_end) {
    return "no sound: " + s.events.front().substr(std::strlen(start_event)) + "; the show ran in silence";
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
  s.only_start_told = false;
}

AlsaStatistics alsa_statistics() {
  return {shared().underruns.load(std::memory_order_relaxed), shared().fell_back.load(std::memory_order_relaxed)};
}

void raise_thread_priority() {
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_FIFO);
  if (param.sched_priority < 0) return;
  (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

void platform_audio_open_early(int rate) {
  const Alsa* alsa = load_alsa();
  if (alsa == nullptr) {
    set_reason("no sound: " + shared().load_failure);
    return;
  }
  if (early_attempt != nullptr) abandon_open(alsa, early_attempt);
  early_attempt = start_open(alsa, rate);
}

void platform_audio_install() {
  audio_set_device_factory(open_installed_device);
  audio_set_feeder_start_hook(raise_thread_priority);
}
