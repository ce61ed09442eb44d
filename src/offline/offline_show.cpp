#include "offline/offline_show.h"

#include "data/builtin_song.h"
#include "host/console.h"
#include "host/frame_loop.h"
#include "host/host_main.h"
#include "host/show_script.h"
#include "host/show_timeline.h"
#include "player/audio_output.h"
#include "player/sound_device.h"

namespace {

bool at_end_mark(const PositionRecord& record) {
  const OrderScript* script = script_for_order(record.order);
  return script != nullptr && script->end_mark_row >= 0 && record.row >= script->end_mark_row;
}

// The console, the clock and the per-frame step of the frame loop in one:
// after each frame (where the loop asks for a key) the virtual clock moves
// to the next frame time and the audio is played up to it.
class VirtualRun final : public ConsolePresenter, public TickClock, public KeyTest {
 public:
  VirtualRun(int frames_per_second, OfflineSink& sink, DemoTimeline& timeline)
      : fps_(frames_per_second), sink_(sink), timeline_(timeline) {}

  void console_setup() override {
    // The live presenter seeds the show's random generator here with the
    // clock; the same call keeps the sequence the effects see.
    char title[81];
    build_random_title(title, tick_ms());
  }
  bool console_set_title(const char*) override { return true; }
  void present_cells(const CellBuffer& cells) override {
    result.last = timeline_.position();
    result.last_ms = now_ms_;
    result.frames = frame_ + 1;
    result.started = true;
    result.reached_end = at_end_mark(PositionRecord{static_cast<uint8_t>(result.last.order),
                                                    static_cast<uint8_t>(result.last.row), 0});
    if (!sink_.frame(frame_, now_ms_, result.last, cells)) stopped_ = true;
  }

  uint32_t tick_ms() override { return now_ms_; }

  bool key_pressed() override {
    if (stopped_) return true;
    ++frame_;
    now_ms_ = offline_frame_ms(frame_, fps_);
    play_until(static_cast<uint64_t>(now_ms_) * builtin_song_sample_rate / 1000);
    return false;
  }

  OfflineResult result;

 private:
  // Plays whole blocks until the one sounding at `frame_position` is the one
  // heard. Each block goes to the sink before the feeder overwrites it.
  void play_until(uint64_t frame_position) {
    ManualSoundDevice* device = manual_sound_device();
    if (device == nullptr) return;
    const uint64_t block_frames = static_cast<uint64_t>(audio_block_frames());
    const int16_t* ring = audio_pcm_ring();
    while ((blocks_heard_ + 1) * block_frames <= frame_position) {
      const int block = static_cast<int>(blocks_heard_ % audio_block_count);
      if (!sound_ended_ && at_end_mark(audio_record(block))) sound_ended_ = true;
      if (!sound_ended_)
        sink_.sound(ring + static_cast<size_t>(block) * block_frames * 2, static_cast<int>(block_frames));
      ++blocks_heard_;
      device->set_frames_heard(blocks_heard_ * block_frames);
      feeder_pass();
    }
  }

  int fps_;
  OfflineSink& sink_;
  DemoTimeline& timeline_;
  int frame_ = 0;
  uint32_t now_ms_ = 0;
  uint64_t blocks_heard_ = 0;
  bool sound_ended_ = false;
  bool stopped_ = false;
};

}  // namespace

uint32_t offline_frame_ms(int index, int frames_per_second) {
  return static_cast<uint32_t>(static_cast<uint64_t>(index) * 1000 / static_cast<uint64_t>(frames_per_second));
}

uint32_t offline_last_frame_ms(int frames_per_second) {
  if (frames_per_second < 1) return 0;
  const uint64_t fps = static_cast<uint64_t>(frames_per_second);
  // The smallest k with k * 1000 / fps (rounded down) at or past the end.
  const uint64_t index = (static_cast<uint64_t>(show_end_ms) * fps + 999) / 1000;
  return offline_frame_ms(static_cast<int>(index), frames_per_second);
}

OfflineResult run_offline_show(int frames_per_second, OfflineSink& sink) {
  if (frames_per_second < 1) return {};
  audio_use_manual_device();
  ShowTimeline timeline(ShowTimeline::Feeding::by_caller);
  VirtualRun run(frames_per_second, sink, timeline);
  const FrameLoopPorts ports{run, run, &run};
  host_main(timeline, ports);
  return run.result;
}
