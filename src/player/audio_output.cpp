#include "player/audio_output.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "player/mixer.h"
#include "player/sequencer.h"

namespace {

// A record travels between threads as one 64-bit atomic, so a reader always
// sees a whole record: order in bits 0..7, row in 8..15, elapsed in 16..47,
// and in 48..63 one more than the frame of the block at which that order and
// row began (0: it began in an earlier block).
uint64_t pack_record(const Song* song, int began_at_frame) {
  return static_cast<uint64_t>(static_cast<uint8_t>(song->order)) |
         static_cast<uint64_t>(static_cast<uint8_t>(song->row)) << 8 |
         static_cast<uint64_t>(static_cast<uint32_t>(song->elapsed_ms)) << 16 |
         static_cast<uint64_t>(static_cast<uint16_t>(began_at_frame + 1)) << 48;
}

int record_began_at(uint64_t bits) { return static_cast<int>(bits >> 48) - 1; }

int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}


PositionRecord unpack_record(uint64_t bits) {
  PositionRecord record;
  record.order = static_cast<uint8_t>(bits);
  record.row = static_cast<uint8_t>(bits >> 8);
  record.elapsed = static_cast<int32_t>(static_cast<uint32_t>(bits >> 16));
  return record;
}

struct MixBufferDeleter {
  void operator()(float* p) const { ::operator delete[](p, std::align_val_t{16}); }
};

struct AudioOutput {
  int rate = 0;
  int block_frames = 0;
  int ring_frames = 0;
  float inverse_rate = 0.0f;
  std::vector<int16_t> pcm_ring;
  std::unique_ptr<float[], MixBufferDeleter> mix;
  std::array<std::atomic<uint64_t>, audio_block_count> records{};
  // Per block, the order and row heard before the block's last row began
  // (order in bits 0..7, row in 8..15); written before the record.
  std::array<std::atomic<uint16_t>, audio_block_count> began_after{};
  Song* song = nullptr;                // written and read by the rendering thread only
  std::atomic<bool> playing{false};    // ring, records and device in use
  std::atomic<int> write_block{0};     // single writer: the rendering thread
  std::atomic<int> heard_block{0};     // single writer: the feeder
  // The frames heard as the feeder last asked the device, and when (steady
  // clock, ns): readers of the position never call the device themselves.
  std::atomic<uint64_t> frames_heard_seen{0};
  std::atomic<int64_t> frames_heard_seen_ns{0};
  // With a feeder thread the device moves in real time between its passes;
  // driven by the caller (offline, tests) it moves only when told.
  std::atomic<bool> real_time{false};
  std::atomic<uint8_t> stop_requested{0};
  std::atomic<uint8_t> block_rendering{0};
  std::atomic<uint8_t> feeder_exited{0};
  std::thread feeder;
  std::unique_ptr<SoundDevice> device;
};

AudioOutput state;
SoundDeviceFactory device_factory = nullptr;
void (*feeder_start_hook)() = nullptr;
bool fed_by_caller = false;

ManualSoundDevice* latest_manual = nullptr;

std::unique_ptr<SoundDevice> make_manual_device(int) {
  auto device = std::make_unique<ManualSoundDevice>();
  latest_manual = device.get();
  return device;
}

void render_block() {
  Song* song = state.song;
  const int b = state.write_block.load(std::memory_order_relaxed);
  const int frames = state.block_frames;
  // One block's float pairs serve every block: the floats are done with once
  // the block is converted, and a buffer of one block stays in the first-
  // level cache where a ring of them would not.
  float* mix = state.mix.get();
  std::memset(mix, 0, sizeof(float) * 2 * static_cast<size_t>(frames));

  int32_t remaining = song->tick_samples_left;
  int done = 0;
  int began_at = -1;  // the frame where the block's last order and row began
  uint16_t before = 0;
  while (done < frames) {
    if (remaining <= 0) {
      const int order = song->order, row = song->row;
      if (song->tick_routine != nullptr) {
        song->tick_routine(song);
      } else {
        sequencer_tick(song);
      }
      if (song->order != order || song->row != row) {
        began_at = done;
        before = static_cast<uint16_t>(static_cast<uint8_t>(order) | static_cast<uint8_t>(row) << 8);
      }
      // A tick of no frames would never end the block.
      remaining = song->tick_samples > 0 ? song->tick_samples : 1;
    }
    const int n = remaining < frames - done ? remaining : frames - done;
    mix_voices(mix + static_cast<size_t>(done) * 2, n);
    done += n;
    remaining -= n;
    const auto ms = static_cast<uint32_t>(static_cast<double>(n) *
                                          static_cast<double>(state.inverse_rate) * 1000.0);
    song->elapsed_ms = static_cast<int32_t>(static_cast<uint32_t>(song->elapsed_ms) + ms);
  }
  state.began_after[b].store(before, std::memory_order_relaxed);
  state.records[b].store(pack_record(song, began_at), std::memory_order_release);
  song->tick_samples_left = remaining;
  convert_to_pcm16(state.pcm_ring.data() + static_cast<size_t>(b) * frames * 2, mix, frames);
  state.device->ring_written();
  state.write_block.store(b + 1 < audio_block_count ? b + 1 : 0, std::memory_order_release);
}

void feeder_thread() {
  if (feeder_start_hook != nullptr) feeder_start_hook();
  while (state.stop_requested.load(std::memory_order_acquire) == 0) {
    feeder_pass();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  state.feeder_exited.store(1, std::memory_order_release);
}

// Ends the feeder and releases the ring of whatever song plays.
void stop_playback() {
  state.stop_requested.store(1, std::memory_order_release);
  while (state.block_rendering.load(std::memory_order_acquire) != 0) std::this_thread::yield();
  if (state.feeder.joinable()) {
    while (state.feeder_exited.load(std::memory_order_acquire) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    state.feeder.join();
  }
  if (!state.playing.load(std::memory_order_acquire)) return;
  // The device stops reading the ring before the ring goes away; a looping
  // device left running would read freed memory.
  state.device->stop();
  state.playing.store(false, std::memory_order_release);
  state.mix.reset();
  state.pcm_ring = std::vector<int16_t>();
  state.song = nullptr;
}

bool start(Song* song, bool with_feeder) {
  // Samples not made (or not finished) would be played from missing data.
  if (song == nullptr || song->pending_count > 0 || song->unplayable) return false;
  stop_playback();
  if (state.device == nullptr) return false;

  // Voices of an earlier song may still point at its freed samples.
  mixer_setup(state.rate);
  sequencer_start(song);
  state.song = song;

  for (auto& record : state.records) record.store(0, std::memory_order_relaxed);
  state.pcm_ring.assign(static_cast<size_t>(state.ring_frames) * 2, 0);
  const size_t floats = static_cast<size_t>(state.block_frames) * 2;
  state.mix.reset(new (std::align_val_t{16}) float[floats]());

  state.write_block.store(0, std::memory_order_relaxed);
  do {
    render_block();
  } while (state.write_block.load(std::memory_order_relaxed) != 0);
  state.heard_block.store(0, std::memory_order_release);

  state.device->start(state.pcm_ring.data(), static_cast<uint32_t>(state.ring_frames));
  state.real_time.store(with_feeder, std::memory_order_relaxed);
  state.frames_heard_seen.store(0, std::memory_order_release);
  state.frames_heard_seen_ns.store(steady_ns(), std::memory_order_release);
  state.stop_requested.store(0, std::memory_order_release);
  state.feeder_exited.store(0, std::memory_order_release);
  state.playing.store(true, std::memory_order_release);
  if (with_feeder && !fed_by_caller) state.feeder = std::thread(feeder_thread);
  return true;
}

// The record of the block being heard, whole and of one block: a record
// read while the feeder moved on may already be the one rendered into that
// slot for two seconds later, so it counts only if the heard block has not
// moved meanwhile (the feeder moves it before it rewrites the slot).
PositionRecord heard_record() {
  if (!state.playing.load(std::memory_order_acquire)) return PositionRecord{};
  for (;;) {
    const int block = state.heard_block.load(std::memory_order_acquire);
    const uint64_t bits = state.records[block].load(std::memory_order_acquire);
    if (state.heard_block.load(std::memory_order_acquire) == block) return unpack_record(bits);
  }
}

}  // namespace

ManualSoundDevice::~ManualSoundDevice() {
  if (latest_manual == this) latest_manual = nullptr;
}

void audio_use_manual_device() { device_factory = make_manual_device; }
ManualSoundDevice* manual_sound_device() { return latest_manual; }

void audio_set_device_factory(SoundDeviceFactory factory) { device_factory = factory; }
void audio_set_feeder_start_hook(void (*hook)()) { feeder_start_hook = hook; }
void audio_set_fed_by_caller(bool by_caller) { fed_by_caller = by_caller; }

bool audio_open(int rate) {
  if (file_callbacks() == nullptr) return false;
  audio_close();
  // Below 50 Hz a block would hold no frames; far above any real device
  // the frame arithmetic would overflow.
  if (rate < 50 || rate > 1000000 || device_factory == nullptr) return false;
  state.device = device_factory(rate);
  if (state.device == nullptr) return false;
  state.rate = rate;
  state.block_frames = (rate * 20 / 1000 + 3) / 4 * 4;
  state.ring_frames = 2 * (1000 / 20) * state.block_frames;
  state.inverse_rate = 1.0f / static_cast<float>(rate);
  mixer_setup(rate);
  return true;
}

void audio_close() {
  stop_playback();
  state.device.reset();
}

bool player_start(Song* song) { return start(song, true); }
bool player_start_unfed(Song* song) { return start(song, false); }

bool player_stop(Song* song) {
  if (song == nullptr) return false;
  // Freeing a song that is not the one playing leaves the playing one be.
  if (state.playing.load(std::memory_order_acquire) && state.song == song) stop_playback();
  return true;
}

PositionRecord player_get_position_ahead(Song* song, int64_t ahead_us) {
  if (song == nullptr || !state.playing.load(std::memory_order_acquire)) return PositionRecord{};
  if (ahead_us < 0) ahead_us = 0;
  // Far enough ahead, the block's slot may not hold that block yet.
  constexpr int64_t longest_ahead_us = 1000000;
  if (ahead_us > longest_ahead_us) ahead_us = longest_ahead_us;
  const uint64_t ring = static_cast<uint64_t>(state.ring_frames);
  const uint64_t block_frames = static_cast<uint64_t>(state.block_frames);
  for (;;) {
    const int heard = state.heard_block.load(std::memory_order_acquire);
    // Where the feeder last saw the device, carried on by the time since
    // (at most a few of its passes: a device that stalls is not run ahead).
    int64_t seen_ns = 0;
    uint64_t seen = 0;
    do {
      seen_ns = state.frames_heard_seen_ns.load(std::memory_order_acquire);
      seen = state.frames_heard_seen.load(std::memory_order_acquire);
    } while (state.frames_heard_seen_ns.load(std::memory_order_acquire) != seen_ns);
    constexpr int64_t longest_carry_us = 50000;
    const int64_t since_us = state.real_time.load(std::memory_order_relaxed)
                                 ? std::clamp<int64_t>((steady_ns() - seen_ns) / 1000, 0, longest_carry_us)
                                 : 0;
    const uint64_t frame = seen + static_cast<uint64_t>(since_us + ahead_us) * static_cast<uint64_t>(state.rate) / 1000000;
    int block = static_cast<int>(frame % ring / block_frames);
    int offset = static_cast<int>(frame % ring % block_frames);
    // The slots from the heard block on hold the blocks to come (the feeder
    // rewrites a slot only once it is no longer heard); a block behind the
    // heard one is never read.
    const int ahead_blocks = (block - heard + audio_block_count) % audio_block_count;
    if (ahead_blocks > audio_block_count / 2) block = heard, offset = 0;
    const uint64_t bits = state.records[block].load(std::memory_order_acquire);
    const uint16_t before = state.began_after[block].load(std::memory_order_relaxed);
    PositionRecord record = unpack_record(bits);
    // A row that begins later in this block is not heard yet.
    if (offset < record_began_at(bits)) {
      record.order = static_cast<uint8_t>(before);
      record.row = static_cast<uint8_t>(before >> 8);
    }
    if (state.heard_block.load(std::memory_order_acquire) == heard) return record;
  }
}

int player_get_order(Song* song) { return song != nullptr ? heard_record().order : 0; }
PositionRecord player_get_position(Song* song) { return song != nullptr ? heard_record() : PositionRecord{}; }
int player_get_row(Song* song) { return song != nullptr ? heard_record().row : 0; }

void feeder_pass() {
  if (!state.playing.load(std::memory_order_acquire)) return;
  const uint64_t frames = state.device->frames_heard();
  // The time goes first and is read last: a reader that sees it unchanged
  // around its read of the frames has a matching pair.
  state.frames_heard_seen_ns.store(steady_ns(), std::memory_order_release);
  state.frames_heard_seen.store(frames, std::memory_order_release);
  state.frames_heard_seen_ns.store(steady_ns(), std::memory_order_release);
  const int playing_block =
      static_cast<int>((frames % static_cast<uint64_t>(state.ring_frames)) /
                       static_cast<uint64_t>(state.block_frames));
  while (state.write_block.load(std::memory_order_relaxed) != playing_block) {
    state.block_rendering.store(1, std::memory_order_release);
    // The finished block is no longer heard: move on before its slot is
    // rewritten with the block two seconds ahead, or a reader in between
    // would take that block's position for the one heard.
    const int heard = state.heard_block.load(std::memory_order_relaxed);
    state.heard_block.store(heard + 1 < audio_block_count ? heard + 1 : 0,
                            std::memory_order_release);
    render_block();
    state.block_rendering.store(0, std::memory_order_release);
  }
}

int audio_block_frames() { return state.block_frames; }
int audio_ring_frames() { return state.ring_frames; }
int audio_heard_block() { return state.heard_block.load(std::memory_order_acquire); }
int audio_write_block() { return state.write_block.load(std::memory_order_acquire); }
PositionRecord audio_record(int block) {
  if (block < 0 || block >= audio_block_count) return PositionRecord{};
  return unpack_record(state.records[block].load(std::memory_order_acquire));
}
PositionRecord audio_heard_record() { return heard_record(); }
const int16_t* audio_pcm_ring() { return state.pcm_ring.data(); }
uint64_t audio_frames_heard() {
  return state.device != nullptr ? state.device->frames_heard() : 0;
}
