// The audio output: the device ring, the feeder thread and the position
// records of the blocks being heard.
#pragma once

struct Song;

// Stops playback of `song` if it is playing; waits for the block being
// rendered. Safe to call on a song that never played.
bool player_stop(Song* song);
