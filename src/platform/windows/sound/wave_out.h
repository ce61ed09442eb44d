// The sound device of Windows: the WINMM wave output, one looping buffer
// whose blocks are rewritten as they are played, behind bounded waits (see
// wave_out.cpp).
#pragma once

#include <cstdint>
#include <memory>

#include <windows.h>
#include <mmsystem.h>

#include "player/sound_device.h"

// The WINMM functions the device calls; tests put stand-ins that fail,
// block or race in their place.
struct WaveOutApi {
  MMRESULT (WINAPI* open)(LPHWAVEOUT, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD);
  MMRESULT (WINAPI* prepare)(HWAVEOUT, LPWAVEHDR, UINT);
  MMRESULT (WINAPI* write)(HWAVEOUT, LPWAVEHDR, UINT);
  MMRESULT (WINAPI* get_position)(HWAVEOUT, LPMMTIME, UINT);
  MMRESULT (WINAPI* reset)(HWAVEOUT);
  MMRESULT (WINAPI* unprepare)(HWAVEOUT, LPWAVEHDR, UINT);
  MMRESULT (WINAPI* close)(HWAVEOUT);
};
const WaveOutApi& winmm_wave_out();
// The functions devices opened from now on call; null: WINMM's.
void use_wave_out_api(const WaveOutApi* api);

// The device's play position, 32 bits of bytes (or samples) counted from
// the start of playback that wrap after 6.7 hours, as frames that never
// wrap. Fed every few milliseconds, so no two looks are a wrap apart.
class PlayedFrames {
 public:
  // `bytes_per_unit`: 4 for a count of bytes of 16-bit stereo, 1 for samples.
  uint64_t update(uint32_t count, uint32_t bytes_per_unit = 4) {
    total_units_ += static_cast<uint32_t>(count - last_);
    last_ = count;
    return bytes_per_unit == 4 ? total_units_ / 4 : total_units_;
  }

 private:
  uint32_t last_ = 0;
  uint64_t total_units_ = 0;
};

// Opens the default wave output (WAVE_MAPPER) for 16-bit stereo at `rate`,
// waiting a second at most, or returns null and sets the reason
// audio_no_sound_reason() reports. An open still under way after the
// second gives a device that is silent until the open completes.
std::unique_ptr<SoundDevice> open_wave_out_device(int rate);

// Time-critical priority for the calling thread.
void raise_thread_priority();
