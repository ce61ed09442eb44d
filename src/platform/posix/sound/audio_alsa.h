// The sound device of Linux: ALSA's default PCM, with libasound loaded at
// run time, behind bounded waits (see audio_alsa.cpp).
#pragma once

#include <cstdint>
#include <memory>

#include "player/sound_device.h"

// Opens ALSA's default PCM for 16-bit stereo at `rate`, waiting a second at
// most. An open that fails or is still under way after the second gives a
// device that is silent, with the reason audio_no_sound_reason() reports,
// until that open completes or one tried every two seconds succeeds. Null,
// with the reason, only when the library cannot be loaded: libasound.so.2,
// or the one QELV4_LIBASOUND names.
std::unique_ptr<SoundDevice> open_alsa_device(int rate);

// Underruns the ALSA device recovered from since it was opened, and whether
// it gave up on the device and went on with the silent clock.
struct AlsaStatistics {
  uint32_t underruns;
  bool fell_back_to_clock;
};
AlsaStatistics alsa_statistics();

// Tries SCHED_FIFO for the calling thread; carries on silently without it.
void raise_thread_priority();
