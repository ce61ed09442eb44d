// The silent clock: a sound device that plays nothing and whose position
// advances with the monotonic clock, so the show keeps its timing.
#include <chrono>

#include "platform/shared/audio_devices.h"
#include "platform/shared/audio_frame_clock.h"

namespace {

class SilentClockDevice final : public SoundDevice {
 public:
  explicit SilentClockDevice(int rate) : clock_(rate) {}
  void start(const int16_t*, uint32_t) override { clock_.restart(0); }
  uint64_t frames_heard() override { return clock_.frames(); }
  void stop() override {}

 private:
  FrameClock clock_;
};

}  // namespace

std::unique_ptr<SoundDevice> open_silent_clock_device(int rate) {
  return std::make_unique<SilentClockDevice>(rate);
}
