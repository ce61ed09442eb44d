// The sound devices of Linux: ALSA's default PCM (libasound loaded at run
// time) and a silent clock for machines without sound.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "player/sound_device.h"

// Installs the factory that audio_open uses (ALSA, else the silent clock)
// and the hook that gives the feeder thread real-time priority when the
// system allows it.
void platform_audio_install();

// Opens ALSA's default PCM for 16-bit stereo at `rate`, waiting a second at
// most. An open that fails or is still under way after the second gives a
// device that is silent, with the reason audio_no_sound_reason() reports,
// until that open completes or one tried every two seconds succeeds. Null,
// with the reason, only when the library cannot be loaded: libasound.so.2,
// or the one QELV4_LIBASOUND names.
std::unique_ptr<SoundDevice> open_alsa_device(int rate);
// A device that plays nothing; its position follows the monotonic clock.
std::unique_ptr<SoundDevice> open_silent_clock_device(int rate);
// ALSA if it opens, else the silent clock.
std::unique_ptr<SoundDevice> open_default_sound_device(int rate);

// Starts opening the default device now, on a thread of its own, for the
// next audio_open at the same rate (after platform_audio_install), so that
// the open runs alongside the start-up work. That audio_open waits for it
// until a second after it began; past that the show starts in silence and
// takes the device if it opens later.
void platform_audio_open_early(int rate);

// Why the show runs without sound ("no sound: ..."), or null while the last
// device opened plays.
const char* audio_no_sound_reason();

// The one line for after the show: what happened to the sound (it never
// opened, stopped at some position and why, resumed), or empty when it
// played throughout. audio_clear_sound_report forgets what was said so far.
std::string audio_sound_report();
void audio_clear_sound_report();

// Underruns the ALSA device recovered from since it was opened, and whether
// it gave up on the device and went on with the silent clock.
struct AlsaStatistics {
  uint32_t underruns;
  bool fell_back_to_clock;
};
AlsaStatistics alsa_statistics();

// Tries SCHED_FIFO for the calling thread; carries on silently without it.
void raise_thread_priority();
