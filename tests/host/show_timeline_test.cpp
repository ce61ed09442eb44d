#include "host/show_timeline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "effects/burning_ship.h"
#include "effects/koch_zoomer.h"
#include "effects/photon.h"
#include "effects/physics_scene.h"
#include "effects/scrollers.h"
#include "effects/span_logos.h"
#include "host/show_script.h"
#include "player/audio_output.h"
#include "player/sound_device.h"

namespace {

void reset_effects() {
  span_logos_reset();
  photon_reset();
  burning_ship_reset();
  physics_reset();  // empties the world: build it again
  physics_init();
  koch_reset();
  scrollers_reset();
}

class ShowSection : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { show_effects_init(); }
  static void TearDownTestSuite() { show_effects_free(); }
  void SetUp() override {
    reset_effects();
    frame_ = std::make_unique<FrameBuffer>();
    std::memset(frame_->pixels, 0, sizeof(frame_->pixels));
  }
  bool drew_anything() const {
    for (uint32_t p : frame_->pixels)
      if (p != 0) return true;
    return false;
  }
  std::unique_ptr<FrameBuffer> frame_;
};

// The quiet positions come from the script: orders without an effect, the
// rows after an effect's last row, the end mark and after it, and a position
// past the script.
TEST_F(ShowSection, QuietPositionsDrawNothingAndOnlyTheEndMarkEndsTheShow) {
  struct Case {
    int order, row;
    bool running;
  };
  std::vector<Case> cases;
  for (const OrderScript& script : show_script()) {
    const bool ends = script.end_mark_row >= 0;
    const int last_shown = ends ? script.end_mark_row - 1 : 63;
    const int first_quiet = script.effect == ShowEffect::none ? 0 : script.effect_last_row + 1;
    if (first_quiet <= last_shown) {
      cases.push_back({script.order, first_quiet, true});
      cases.push_back({script.order, last_shown, true});
    }
    if (ends) {
      cases.push_back({script.order, script.end_mark_row, false});
      cases.push_back({script.order, 63, false});
    }
  }
  cases.push_back({show_script().back().order + 1, 0, true});
  ASSERT_GE(cases.size(), 5u);  // the script has quiet orders and an end mark
  for (const Case& c : cases) {
    SetUp();
    for (uint32_t t : {100000u, 101000u, 102000u})
      EXPECT_EQ(draw_show_section(*frame_, t, c.order, c.row), c.running)
          << "order " << c.order << " row " << c.row;
    EXPECT_FALSE(drew_anything()) << "order " << c.order << " row " << c.row;
  }
}

TEST_F(ShowSection, EveryScriptedOrderDrawsItsEffectUpToItsLastRow) {
  for (const OrderScript& script : show_script()) {
    if (script.effect == ShowEffect::none) continue;
    for (int row : {0, script.effect_last_row}) {
      SetUp();
      for (uint32_t t = 100000; t <= 104000; t += 500)
        EXPECT_TRUE(draw_show_section(*frame_, t, script.order, row));
      EXPECT_TRUE(drew_anything()) << "order " << script.order << " row " << row;
    }
  }
}

// The song loaded by start() itself, or ahead of it on prepare()'s thread:
// the same song, the same instruments. The first picture is drawn at the
// beginning before the music starts; the music starts once it is shown.
TEST(ShowTimeline, StartsTheBuiltInSongAtItsBeginningAndStopsCleanly) {
  for (bool prepared : {false, true}) {
    SCOPED_TRACE(prepared);
    audio_use_manual_device();
    ShowTimeline timeline;
    if (prepared) timeline.prepare();
    ASSERT_TRUE(timeline.start());
    EXPECT_EQ(manual_sound_device(), nullptr) << "the device opened before the first picture";
    SongPosition p = timeline.position();
    EXPECT_EQ(p.order, 0);
    EXPECT_EQ(p.row, 0);
    auto frame = std::make_unique<FrameBuffer>();
    EXPECT_TRUE(timeline.draw(*frame, 100000, 0, p.order, p.row));
    timeline.first_frame_shown();
    EXPECT_NE(manual_sound_device(), nullptr);
    p = timeline.position();
    EXPECT_EQ(p.order, 0);
    EXPECT_EQ(p.row, 0);
    EXPECT_TRUE(timeline.draw(*frame, 100020, 20, p.order, p.row));
    timeline.stop();
    EXPECT_EQ(player_get_order(nullptr), 0);
  }
}

// Without a sound device the music cannot start, and the show ends at the
// next picture. A song loaded ahead is released whether the start comes or
// not (the sanitiser's leak check watches).
TEST(ShowTimeline, EndsWithoutASoundDeviceToOpen) {
  for (bool prepared : {false, true}) {
    audio_set_device_factory(nullptr);
    ShowTimeline timeline;
    if (prepared) timeline.prepare();
    ASSERT_TRUE(timeline.start());
    EXPECT_FALSE(timeline.start_music());
    auto frame = std::make_unique<FrameBuffer>();
    EXPECT_FALSE(timeline.draw(*frame, 100000, 0, 0, 0));
    timeline.stop();
    audio_use_manual_device();
  }
  ShowTimeline never_started;
  never_started.prepare();
}

// A key during the first picture stops the show before its music: the
// instruments may still be in the making, into the song being released.
TEST(ShowTimeline, StoppedBeforeItsMusicReleasesTheSongStillBeingMade) {
  audio_use_manual_device();
  ShowTimeline timeline;
  timeline.prepare();
  ASSERT_TRUE(timeline.start());
  auto frame = std::make_unique<FrameBuffer>();
  EXPECT_TRUE(timeline.draw(*frame, 100000, 0, 0, 0));
  timeline.stop();
  EXPECT_EQ(manual_sound_device(), nullptr);
}

}  // namespace
