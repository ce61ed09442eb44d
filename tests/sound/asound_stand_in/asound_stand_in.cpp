// A stand-in for libasound's PCM functions, loaded in its place through
// QELV4_LIBASOUND, so the sound device can be tried against devices that
// misbehave on cue. QELV4_STAND_IN is a comma-separated list of spells:
//
//   behaviour[:from_ms[:until_ms]]
//
// plays       a device that drains its buffer in real time (the default)
// fails       calls fail with EIO
// blocks      calls block (until `until_ms`, or for ever), then play on
// races       takes every write at once and reports no delay
// absurd      reports a delay of 2^40 frames
// no-delay    snd_pcm_delay fails with EIO; writes play on
// slow        each write takes 200 ms (the device plays at its own pace)
// takes-none  writes return 0 frames: neither taken nor refused
// open-blocks snd_pcm_open blocks (until `until_ms`, or for ever)
// open-fails  snd_pcm_open fails with EIO
// says        snd_pcm_open writes a line on standard error, as some
//             libraries do
// chatters    snd_pcm_open writes 2000 lines of 64 bytes there
// aborts      a write aborts the process
//
// A spell holds from `from_ms` (0 if left out) to `until_ms` (for ever if
// left out), counted from the time QELV4_STAND_IN_EPOCH_NS gives on the
// monotonic clock, else from the first open. QELV4_STAND_IN_RECORD names a
// file that receives every frame the device takes. QELV4_STAND_IN_CLOCK_PPM
// makes the device's clock run that many parts per million fast (negative:
// slow) against the monotonic clock, as sound cards' clocks do; the frames
// the latest PCM has played are told by qelv4_stand_in_played().
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

enum class Behaviour {
  plays,
  fails,
  blocks,
  races,
  absurd,
  no_delay,
  slow,
  takes_none,
  open_blocks,
  open_fails,
  says,
  chatters,
  aborts
};

const struct {
  const char* name;
  Behaviour behaviour;
} behaviour_names[] = {{"plays", Behaviour::plays},           {"fails", Behaviour::fails},
                       {"blocks", Behaviour::blocks},         {"races", Behaviour::races},
                       {"absurd", Behaviour::absurd},         {"no-delay", Behaviour::no_delay},
                       {"slow", Behaviour::slow},             {"takes-none", Behaviour::takes_none},
                       {"open-blocks", Behaviour::open_blocks}, {"open-fails", Behaviour::open_fails},
                       {"says", Behaviour::says},             {"chatters", Behaviour::chatters},
                       {"aborts", Behaviour::aborts}};

struct Spell {
  Behaviour behaviour = Behaviour::plays;
  int64_t from_ns = 0;
  int64_t until_ns = INT64_MAX;
};
struct Script {
  Spell spells[8];
  int count = 0;
  double speed = 1.0;  // the device's clock against the monotonic one
};

int64_t now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::mutex script_mutex;
bool script_read = false;
std::string script_source;
Script script;
FILE* record = nullptr;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Read again at each open when the settings have changed, so one test
// program can try several behaviours in turn.
Script read_script(bool at_open) {
  std::lock_guard<std::mutex> lock(script_mutex);
  // Only an open looks at the environment: a call stuck in a spell must
  // not read it while a test changes it.
  if (script_read && !at_open) return script;
  const std::string source =
      env("QELV4_STAND_IN") + "|" + env("QELV4_STAND_IN_EPOCH_NS") + "|" + env("QELV4_STAND_IN_RECORD") + "|" +
      env("QELV4_STAND_IN_CLOCK_PPM");
  if (script_read && (!at_open || source == script_source)) return script;
  script_read = true;
  script_source = source;
  script = Script{};
  int64_t epoch = now_ns();
  if (!env("QELV4_STAND_IN_EPOCH_NS").empty()) epoch = std::strtoll(env("QELV4_STAND_IN_EPOCH_NS").c_str(), nullptr, 10);
  script.speed = 1.0 + std::strtod(env("QELV4_STAND_IN_CLOCK_PPM").c_str(), nullptr) / 1e6;
  const std::string list = env("QELV4_STAND_IN");
  size_t at = 0;
  while (at < list.size() && script.count < 8) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    const std::string spell_text = list.substr(at, end - at);
    at = end + 1;
    const std::string name = spell_text.substr(0, spell_text.find(':'));
    Spell& spell = script.spells[script.count++];
    for (const auto& n : behaviour_names) {
      if (name == n.name) spell.behaviour = n.behaviour;
    }
    long from_ms = 0;
    long until_ms = -1;
    const size_t colon = spell_text.find(':');
    if (colon != std::string::npos) std::sscanf(spell_text.c_str() + colon + 1, "%ld:%ld", &from_ms, &until_ms);
    spell.from_ns = epoch + from_ms * 1000000;
    spell.until_ns = until_ms >= 0 ? epoch + until_ms * 1000000 : INT64_MAX;
  }
  if (record != nullptr) std::fclose(record);
  record = nullptr;
  if (!env("QELV4_STAND_IN_RECORD").empty()) record = std::fopen(env("QELV4_STAND_IN_RECORD").c_str(), "wb");
  return script;
}

bool active(Behaviour b) {
  const Script s = read_script(false);
  const int64_t now = now_ns();
  for (int i = 0; i < s.count; ++i) {
    const Spell& spell = s.spells[i];
    if (spell.behaviour == b && now >= spell.from_ns && now < spell.until_ns) return true;
  }
  return false;
}

// Waits out a blocking spell: until its end, or for ever.
void block_while(Behaviour b) {
  while (active(b)) usleep(10000);
}

struct Pcm {
  std::mutex mutex;
  unsigned rate = 44100;
  double speed = 1.0;
  uint64_t buffer = 4410;
  uint64_t written = 0;
  double played = 0;
  int64_t last_ns = 0;
};

// Frames played since the last look, at most what was written.
void drain(Pcm& pcm) {
  const int64_t now = now_ns();
  if (pcm.last_ns != 0) {
    pcm.played += static_cast<double>(now - pcm.last_ns) * pcm.rate * pcm.speed / 1e9;
    if (pcm.played > static_cast<double>(pcm.written)) pcm.played = static_cast<double>(pcm.written);
  }
  pcm.last_ns = now;
}

std::atomic<Pcm*> latest{nullptr};

}  // namespace

extern "C" {

int snd_lib_error_set_handler(void*) { return 0; }

const char* snd_strerror(int err) { return std::strerror(err < 0 ? -err : err); }

int snd_pcm_open(void** out, const char*, int, int) {
  const Script opened_with = read_script(true);
  if (active(Behaviour::says)) std::fputs("stand-in libasound: a word on standard error\n", stderr);
  if (active(Behaviour::chatters)) {
    for (int i = 0; i < 2000; ++i) std::fprintf(stderr, "stand-in libasound: line %04d of a long complaint .............\n", i);
  }
  block_while(Behaviour::open_blocks);
  if (active(Behaviour::open_fails)) return -EIO;
  // From a fixed pool rather than the heap: a PCM whose caller is stuck
  // for ever in a blocking call is never closed, and is no leak.
  static Pcm pool[256];
  static std::atomic<unsigned> next{0};
  Pcm* pcm = &pool[next.fetch_add(1) % 256];
  {
    std::lock_guard<std::mutex> lock(pcm->mutex);
    pcm->rate = 44100;
    pcm->speed = opened_with.speed;
    pcm->buffer = 4410;
    pcm->written = 0;
    pcm->played = 0;
    pcm->last_ns = 0;
  }
  *out = pcm;
  latest.store(pcm);
  return 0;
}

// Not libasound's: what the latest PCM opened has played by its own clock.
long qelv4_stand_in_played() {
  Pcm* pcm = latest.load();
  if (pcm == nullptr) return 0;
  std::lock_guard<std::mutex> lock(pcm->mutex);
  // Its clock starts with the first write, not with this look.
  if (pcm->last_ns != 0) drain(*pcm);
  return static_cast<long>(pcm->played);
}

int snd_pcm_set_params(void* handle, int, int, unsigned channels, unsigned rate, int, unsigned latency_us) {
  if (channels != 2 || rate == 0) return -EINVAL;
  Pcm& pcm = *static_cast<Pcm*>(handle);
  std::lock_guard<std::mutex> lock(pcm.mutex);
  pcm.rate = rate;
  pcm.buffer = static_cast<uint64_t>(latency_us) * rate / 1000000;
  return 0;
}

long snd_pcm_writei(void* handle, const void* frames, unsigned long count) {
  block_while(Behaviour::blocks);
  if (active(Behaviour::aborts)) std::abort();
  if (active(Behaviour::fails)) return -EIO;
  if (active(Behaviour::takes_none)) return 0;
  if (active(Behaviour::slow)) usleep(200000);
  Pcm& pcm = *static_cast<Pcm*>(handle);
  std::lock_guard<std::mutex> lock(pcm.mutex);
  drain(pcm);
  uint64_t taken = count;
  if (active(Behaviour::races)) {
    pcm.played = static_cast<double>(pcm.written + count);
  } else {
    const uint64_t held = pcm.written - static_cast<uint64_t>(pcm.played);
    taken = held >= pcm.buffer ? 0 : std::min<uint64_t>(count, pcm.buffer - held);
    if (taken == 0) return -EAGAIN;
  }
  pcm.written += taken;
  if (record != nullptr) {
    std::lock_guard<std::mutex> record_lock(script_mutex);
    std::fwrite(frames, 4, taken, record);
    std::fflush(record);
  }
  return static_cast<long>(taken);
}

int snd_pcm_delay(void* handle, long* delay) {
  block_while(Behaviour::blocks);
  if (active(Behaviour::fails) || active(Behaviour::no_delay)) return -EIO;
  Pcm& pcm = *static_cast<Pcm*>(handle);
  std::lock_guard<std::mutex> lock(pcm.mutex);
  drain(pcm);
  *delay = active(Behaviour::absurd) ? (1L << 40) : static_cast<long>(pcm.written - static_cast<uint64_t>(pcm.played));
  return 0;
}

int snd_pcm_recover(void*, int err, int) {
  block_while(Behaviour::blocks);
  if (active(Behaviour::fails)) return -EIO;
  return err == -EPIPE || err == -ESTRPIPE ? 0 : err;
}

int snd_pcm_drop(void* handle) {
  block_while(Behaviour::blocks);
  Pcm& pcm = *static_cast<Pcm*>(handle);
  std::lock_guard<std::mutex> lock(pcm.mutex);
  pcm.played = static_cast<double>(pcm.written);
  return 0;
}

int snd_pcm_prepare(void*) {
  block_while(Behaviour::blocks);
  return active(Behaviour::fails) ? -EIO : 0;
}

int snd_pcm_close(void*) {
  block_while(Behaviour::blocks);
  return 0;
}

}  // extern "C"
