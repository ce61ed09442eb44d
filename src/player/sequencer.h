// The sequencer: rows, ticks and effects of a loaded Song.
#pragma once

struct Song;

// Advances the song by one tick; the loader stores it as the tick routine.
void sequencer_tick(Song* song);
