// The sound device every platform gives the player: its own device where
// there is one, else a silent clock that paces the show as a device would.
// Each platform folder implements the functions declared here but the
// silent clock, which all share.
#pragma once

#include <memory>
#include <string>

#include "player/sound_device.h"

// Installs the factory that audio_open uses (the platform's device, else the
// silent clock) and the hook that gives the feeder thread real-time priority
// when the system allows it.
void platform_audio_install();

// A device that plays nothing; its position follows the monotonic clock.
std::unique_ptr<SoundDevice> open_silent_clock_device(int rate);
// The platform's own device if it opens, else the silent clock.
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
