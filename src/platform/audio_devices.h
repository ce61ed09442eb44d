// The sound devices of Linux: ALSA's default PCM (libasound loaded at run
// time) and a silent clock for machines without sound.
#pragma once

#include <cstdint>
#include <memory>

#include "player/sound_device.h"

// Installs the factory that audio_open uses (ALSA, else the silent clock)
// and the hook that gives the feeder thread real-time priority when the
// system allows it.
void platform_audio_install();

// Opens ALSA's default PCM for 16-bit stereo at `rate`, or returns null and
// sets the reason audio_no_sound_reason() reports.
std::unique_ptr<SoundDevice> open_alsa_device(int rate);
// A device that plays nothing; its position follows the monotonic clock.
std::unique_ptr<SoundDevice> open_silent_clock_device(int rate);
// ALSA if it opens, else the silent clock.
std::unique_ptr<SoundDevice> open_default_sound_device(int rate);

// Opens the default device now and keeps it for the next audio_open at the
// same rate (after platform_audio_install), so that whether there is sound
// is known, and can be said, before the show starts, without opening the
// device twice.
void platform_audio_open_early(int rate);

// Why the show runs without sound ("no sound: ..."), or null while the last
// device opened is a real one. The host prints it once, before the show.
const char* audio_no_sound_reason();

// Underruns the ALSA device recovered from since it was opened, and whether
// it gave up on the device and went on with the silent clock.
struct AlsaStatistics {
  uint32_t underruns;
  bool fell_back_to_clock;
};
AlsaStatistics alsa_statistics();

// Tries SCHED_FIFO for the calling thread; carries on silently without it.
void raise_thread_priority();
