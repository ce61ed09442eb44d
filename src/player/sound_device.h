// What the audio output needs from a sound device: play one ring of 16-bit
// stereo frames in an endless loop while parts of it are rewritten, and say
// how many frames have actually been heard. Real devices live in platform;
// this header and the manual device are pure.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

class SoundDevice {
 public:
  virtual ~SoundDevice() = default;
  // Starts looping `frames` frames of interleaved signed 16-bit stereo at
  // `ring` from its first frame. The ring stays valid until stop().
  virtual void start(const int16_t* ring, uint32_t frames) = 0;
  // Called after each block of the ring is rewritten; a device that reads
  // the ring on a thread of its own synchronises with the writer here.
  virtual void ring_written() {}
  // Frames heard since start, counting through the loops; never wraps.
  virtual uint64_t frames_heard() = 0;
  // Stops playing and lets go of the ring.
  virtual void stop() = 0;
};

// Opens a device at `rate` frames per second, or returns null.
using SoundDeviceFactory = std::unique_ptr<SoundDevice> (*)(int rate);

// A device whose position the caller sets: for tests and offline
// rendering. It never reads the ring.
class ManualSoundDevice final : public SoundDevice {
 public:
  ~ManualSoundDevice() override;
  void start(const int16_t* ring, uint32_t frames) override {
    ring_ = ring;
    ring_frames_ = frames;
    heard_.store(0, std::memory_order_release);
  }
  uint64_t frames_heard() override { return heard_.load(std::memory_order_acquire); }
  void stop() override { ring_ = nullptr; }

  void set_frames_heard(uint64_t frames) { heard_.store(frames, std::memory_order_release); }
  const int16_t* ring() const { return ring_; }
  uint32_t ring_frames() const { return ring_frames_; }

 private:
  const int16_t* ring_ = nullptr;
  uint32_t ring_frames_ = 0;
  std::atomic<uint64_t> heard_{0};
};

// Installs a factory that makes manual devices and returns the one most
// recently opened (null before the first audio_open).
void audio_use_manual_device();
ManualSoundDevice* manual_sound_device();
