// The show's timeline: the song is the script. Its position picks the
// effect from the show's script (show_script.h), which also gives the frame
// loop the background colour and the converter, and holds the end mark.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/demo_timeline.h"

struct Song;
struct SampleGenJob;

// The effect calls of one frame at a music position; false at the end mark.
// Kept apart from the music so the schedule can be driven by any clock.
bool draw_show_section(FrameBuffer& frame, uint32_t now_ms, int order, int row);

// The loader's batch of instrument samples, rendered by the synthesiser side
// by side (the built-in song's sample callback for a whole load).
void render_instrument_batch(const SampleGenJob* jobs, int count);

// Sets up the effects that own tables (big font, photon textures, physics
// scene, Koch curve).
void show_effects_init();
// Releases the effect tables that are released at shutdown.
void show_effects_free();

class ShowTimeline final : public DemoTimeline {
 public:
  // Live, a feeder thread keeps the sound device fed; an offline run plays
  // the audio output itself, block by block, with feeder_pass.
  enum class Feeding { thread, by_caller };
  explicit ShowTimeline(Feeding feeding = Feeding::thread) : feeding_(feeding) {}
  ShowTimeline(const ShowTimeline&) = delete;
  ShowTimeline& operator=(const ShowTimeline&) = delete;
  ~ShowTimeline() override;

  // Starts loading the song on a thread of its own, so that it runs
  // alongside the rest of start-up (the terminal, the effects' tables, the
  // first picture): start() waits for the song to be read, start_music()
  // for its instruments. Without this, start() loads the song and makes its
  // instruments itself.
  void prepare();
  // The effects' tables and the song; false without a song. The music is
  // not started yet: position() stays at the beginning.
  bool start() override;
  // Opens the sound device and starts the song once its instruments are
  // made (first_frame_shown does this); false, and the next draw() ends the
  // show, without a device or without the instruments.
  bool start_music();
  SongPosition position() override;
  SongPosition position_ahead(int64_t ahead_us) override;
  bool draw(FrameBuffer& frame, uint32_t now_ms, uint32_t elapsed_ms, int order, int row) override;
  void first_frame_shown() override;
  void stop() override;

 private:
  Feeding feeding_;
  Song* song_ = nullptr;
  Song* prepared_ = nullptr;  // loaded by prepare(), not yet started
  bool music_started_ = false;
  bool music_failed_ = false;
  // Set by the loader's thread: the song read (prepared_ then holds it, or
  // null), and, once the thread has ended, its instruments made.
  std::mutex loaded_mutex_;
  std::condition_variable loaded_changed_;
  bool loaded_ = false;
  bool samples_made_ = false;
  std::thread loader_;
};
