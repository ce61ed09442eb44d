// The whole show without a terminal or a sound device: the frame loop, the
// timeline, the effects and the converters run as they do live, while the
// clock is virtual. Each frame is drawn at the next step of a fixed pace and
// the audio output is advanced, block by block on the manual device, to that
// moment first, so the picture follows what would be heard exactly as live.
#pragma once

#include <cstdint>

#include "picture/canvas.h"
#include "host/demo_timeline.h"

class OfflineSink {
 public:
  // Frame `index`, drawn at `ms` on the virtual clock for music position
  // `at`. False ends the run after this frame.
  virtual bool frame(int index, uint32_t ms, SongPosition at, const CellBuffer& cells) = 0;
  // The next block of the soundtrack, as the device would be given it, from
  // the first block up to (not including) the one heard at the end mark.
  virtual void sound(const int16_t* /*stereo_frames*/, int /*frame_count*/) {}
  virtual ~OfflineSink() = default;
};

struct OfflineResult {
  bool started = false;   // the music loaded and the first frame was drawn
  int frames = 0;
  uint32_t last_ms = 0;   // virtual time of the last frame
  SongPosition last{};    // its music position
  bool reached_end = false;  // the last frame was the one at the end mark
};

// The frame times of a pace: frame k at k * 1000 / frames_per_second ms.
uint32_t offline_frame_ms(int index, int frames_per_second);

// The first millisecond of the virtual clock at which the built-in song's end
// mark is heard: the show's last frame is the first one drawn at or after
// it. A property of the song (its rows, speeds and tempi up to the end
// mark), known before the show runs so that a time past the end is refused
// at once; the recording tests check it against a whole run.
constexpr uint32_t show_end_ms = 115762;

// The time of the show's last frame at a pace.
uint32_t offline_last_frame_ms(int frames_per_second);

// Runs the show once at `frames_per_second` (at least 1). Uses the audio
// output with the manual device; not reentrant.
OfflineResult run_offline_show(int frames_per_second, OfflineSink& sink);
