// The audio output: a ring of 20 ms blocks that a sound device loops, a
// feeder that re-renders every block the device has finished, and the
// order and row recorded for each block so the picture follows what is
// heard, not what is being rendered.
#pragma once

#include <cstdint>

#include "player/song.h"
#include "player/sound_device.h"

#pragma pack(push, 1)
struct PositionRecord {
  uint8_t order;
  uint8_t row;
  int32_t elapsed;  // the Song's elapsed_ms when the block was rendered
};
#pragma pack(pop)
static_assert(sizeof(PositionRecord) == 6);

constexpr int audio_block_count = 100;

// The factory audio_open uses; platform installs the real one, tests the
// manual one. Without any factory audio_open fails.
void audio_set_device_factory(SoundDeviceFactory factory);
// Runs at the start of the feeder thread (platform raises its priority).
void audio_set_feeder_start_hook(void (*hook)());
// Where the platform has no threads (a web page): player_start starts no
// feeder thread, and the platform calls feeder_pass itself between frames.
void audio_set_fed_by_caller(bool by_caller);

// False unless all five file callbacks are registered, or when no device
// can be opened at `rate`. Closes a previously opened device first.
bool audio_open(int rate);
// Stops any playback, then closes the device.
void audio_close();

// Pre-renders the whole ring, starts the device and the feeder thread.
// False for a null Song, a song whose samples are not all made
// (module_make_samples), or when no device is open.
bool player_start(Song* song);
// The same without a feeder thread: the caller drives feeder_pass() itself
// (offline rendering, tests).
bool player_start_unfed(Song* song);
// Waits for the block being rendered, ends the feeder and releases the
// ring; false for a null Song.
bool player_stop(Song* song);

// Order and row of the block being heard; 0 for a null Song or when
// nothing plays. Safe from any thread.
int player_get_order(Song* song);
int player_get_row(Song* song);
// Order, row and elapsed time of the block being heard, all of one block
// (two calls above may straddle a block); zeros as above.
PositionRecord player_get_position(Song* song);
// The order and row that will be heard `ahead_us` from now (0: now, up to a
// second), to the frame: a row that begins inside a block counts from the
// frame it begins at, not from the block's start. Zeros as above.
PositionRecord player_get_position_ahead(Song* song, int64_t ahead_us);

// One pass of the feeder: query the device, render every finished block,
// advance the heard block. The feeder thread calls it every 5 ms.
void feeder_pass();

// State for tests, tools and benchmarks.
// Frames the open device has played since playback started (0 without one).
uint64_t audio_frames_heard();
int audio_block_frames();
int audio_ring_frames();
int audio_heard_block();
int audio_write_block();
PositionRecord audio_record(int block);
// The record of the block being heard, as player_get_position gives it.
PositionRecord audio_heard_record();
const int16_t* audio_pcm_ring();
