// Span spinner logos: every vertical span of a logo is one anti-aliased
// line whose ends start far out on circles around the span's top and
// bottom and spin inwards until the line settles in the logo; later the
// spans spin out again one after another, while the whole logo drifts left.
#pragma once

#include <cstdint>

// One vertical run of logo pixels: column x, rows y_top..y_bottom
// inclusive, in screen pixels of the logo at rest.
struct SpanRecord {
  int16_t x, y_top, y_bottom;
};

// Built from the text art in assets/logos/ at build time, sorted by x, a
// column's spans top to bottom. _count is the number of records.
extern const SpanRecord logo_spans_a[];  // the party's line-art emblem (variant 0)
extern const int logo_spans_a_count;
extern const SpanRecord logo_spans_b[];  // the block-capital word (variant 1)
extern const int logo_spans_b_count;

// Draws one frame additively into the 320 x 200 canvas. A change of
// variant (0 or 1; any other value counts as 1) restarts the animation at
// now_ms.
void span_logos_effect(uint32_t* frame, uint32_t now_ms, int variant);

// Back to the state before the first call, with the built-in tables (tests
// and offline tools).
void span_logos_reset();
// Replaces the two tables until the next reset, for test fixtures. Takes
// effect at the next change of variant.
void span_logos_use_tables(const SpanRecord* a, int a_count, const SpanRecord* b, int b_count);
