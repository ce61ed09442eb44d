// The cellular-automaton background: rule 90 grown from one live cell,
// successive generations stacked as pixel rows in a ring of 200, newest at
// the bottom, stepped on a fixed 20 ms grid.
#pragma once

#include <cstdint>

struct FrameBuffer;

void ca_init();
void ca_step();
// Writes the current generation as 320 pixels (on_colour for live cells),
// then steps the automaton.
void ca_emit_row(uint32_t* row, uint32_t on_colour, uint32_t off_colour);

// While next_step_ms < now_ms (unsigned): emit one ring row in `colour` and
// add 20 to next_step_ms.
void background_advance(uint32_t& next_step_ms, uint32_t now_ms, uint32_t colour);
// Copies the ring into the frame, oldest row at the top.
void background_copy(FrameBuffer& frame);

// Back to the state at process start (tests and offline tools only).
void background_reset();
