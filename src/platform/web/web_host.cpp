// The show in a web page: the same frame loop as in a terminal, driven by
// the browser. The loop waits for each animation frame in its key test and
// for the start gesture where the sound device opens; the build turns those
// waits into returns to the browser (Asyncify), so the show's code stays as
// it is. No threads: the feeder runs between frames, the rest inline.
#include "data/builtin_song.h"
#include "host/host_main.h"
#include "host/show_script.h"
#include "platform/shared/audio_devices.h"
#include "platform/shared/show_host.h"
#include "platform/web/page_calls.h"
#include "platform/web/web_presenter.h"
#include "player/audio_output.h"

// The last time the frame loop read, which is the time of the frame it
// presents next, with the position heard then: the page keeps it with each
// picture it shows.
PageFrame frame_being_made{};

namespace {

// The keyboard, and the pace: each frame waits for the page's next
// animation frame, with the audio ring kept ahead before and after.
class PageKeys final : public KeyTest {
 public:
  bool key_pressed() override {
    feeder_pass();
    const bool end = qelv4_page_wait_frame() != 0;
    feeder_pass();
    return end;
  }
};

// The show's clock is the sound's: milliseconds heard since the music
// started (the page's own clock where there is no sound), as the recordings
// count them, so that a frame shows what the listener hears at that moment.
class HeardClock final : public TickClock {
 public:
  uint32_t tick_ms() override {
    const auto tick = static_cast<uint32_t>(audio_frames_heard() * 1000 / builtin_song_sample_rate);
    const PositionRecord heard = audio_heard_record();
    frame_being_made = PageFrame{tick, heard.order, heard.row, use_mono_converter(heard.order, heard.row) ? 1 : 0};
    return tick;
  }
};

}  // namespace

int platform_show_main(DemoTimeline& timeline, const TerminalSettings&, void (*before_show)()) {
  WebPresenter presenter;
  PageKeys keys;
  HeardClock clock;
  if (before_show) before_show();
  const FrameLoopPorts ports{presenter, clock, &keys};
  const int status = host_main(timeline, ports);
  qelv4_page_show_ended();
  return status;
}
