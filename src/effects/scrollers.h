// The two scrollers in the big font: the invitation text along a darkened
// band at the top of every frame, and the rising end credits.
#pragma once

#include <cstdint>

// t: milliseconds since the show's start.
void top_scroller(uint32_t* frame, int t);
// Latches its start on the first call; the lines rise one pixel per 15 ms.
void end_scroller(uint32_t* frame, uint32_t now_ms);

// The end scroller's start tick, 0 until its first call.
extern uint32_t end_scroller_start;

// Back to the state before the first call (tests and offline tools only).
void scrollers_reset();
