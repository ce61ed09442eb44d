// The page's sound: the audio output's ring, copied block by block to an
// AudioWorklet that plays it (page/audio_worklet.js). A page has no shared
// memory without headers a plain static server does not send, so each block
// travels as a message once it is written; the worklet plays a block only
// once it has it, and stays silent, without moving on, where one is late.
#include <algorithm>
#include <string>

#include "platform/shared/audio_devices.h"
#include "platform/web/page_calls.h"
#include "player/audio_output.h"

namespace {

std::string no_sound_reason;

class WorkletDevice final : public SoundDevice {
 public:
  void start(const int16_t* ring, uint32_t frames) override {
    ring_ = ring;
    block_frames_ = frames / audio_block_count;
    heard_ = 0;
    qelv4_audio_start(static_cast<int>(block_frames_), audio_block_count);
    for (int b = 0; b < audio_block_count; ++b) send(b);
    written_ = audio_block_count;
  }
  // The player rewrites the blocks in ring order, each once it has been
  // heard: the n-th block written since the start is block n of the song.
  void ring_written() override {
    if (ring_ == nullptr) return;  // the first ring goes whole at start()
    send(written_);
    ++written_;
  }
  uint64_t frames_heard() override {
    const double heard = qelv4_audio_frames_heard();
    if (heard > static_cast<double>(heard_)) heard_ = static_cast<uint64_t>(heard);
    return heard_;
  }
  void stop() override {
    qelv4_audio_stop();
    ring_ = nullptr;
  }

 private:
  void send(uint64_t sequence) {
    const size_t block = static_cast<size_t>(sequence % audio_block_count);
    qelv4_audio_block(static_cast<double>(sequence), ring_ + block * block_frames_ * 2);
  }

  const int16_t* ring_ = nullptr;
  uint32_t block_frames_ = 0;
  uint64_t written_ = 0;
  uint64_t heard_ = 0;
};

// The device the show opens once its first picture is out: the page waits
// here for the listener's key or click, which lets it start the audio.
std::unique_ptr<SoundDevice> open_page_device(int rate) { return open_default_sound_device(rate); }

}  // namespace

std::unique_ptr<SoundDevice> open_default_sound_device(int rate) {
  if (qelv4_page_wait_start(rate)) {
    no_sound_reason.clear();
    return std::make_unique<WorkletDevice>();
  }
  char reason[256];
  qelv4_page_no_sound_reason(reason, sizeof reason);
  no_sound_reason = std::string("no sound: ") + (reason[0] ? reason : "the page has no audio output");
  return open_silent_clock_device(rate);
}

void platform_audio_install() {
  audio_set_device_factory(open_page_device);
  audio_set_fed_by_caller(true);
}

void platform_audio_open_early(int) {}

const char* audio_no_sound_reason() { return no_sound_reason.empty() ? nullptr : no_sound_reason.c_str(); }

std::string audio_sound_report() {
  if (no_sound_reason.empty()) return {};
  return no_sound_reason + "; the show ran in silence";
}

void audio_clear_sound_report() { no_sound_reason.clear(); }
