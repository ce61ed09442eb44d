// Stand-ins so that the loader links before the sequencer and the audio
// output exist; replaced by the real routines.
#include "player/audio_output.h"
#include "player/sequencer.h"

void sequencer_tick(Song*) {}
bool player_stop(Song*) { return false; }
