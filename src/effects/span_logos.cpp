#include "effects/span_logos.h"

#include <cmath>

#include "effects/aa_primitives.h"
#include "picture/canvas.h"

namespace {

int span_last_variant = -1;
uint32_t span_start = 0;
const SpanRecord* span_table = nullptr;
int span_count = 0;

const SpanRecord* tables[2] = {logo_spans_a, logo_spans_b};
int table_counts[2] = {logo_spans_a_count, logo_spans_b_count};

}  // namespace

void span_logos_use_tables(const SpanRecord* a, int a_count, const SpanRecord* b, int b_count) {
  tables[0] = a;
  table_counts[0] = a_count;
  tables[1] = b;
  table_counts[1] = b_count;
}

void span_logos_reset() {
  span_last_variant = -1;
  span_start = 0;
  span_table = nullptr;
  span_count = 0;
  span_logos_use_tables(logo_spans_a, logo_spans_a_count, logo_spans_b, logo_spans_b_count);
}

void span_logos_effect(uint32_t* frame, uint32_t now_ms, int variant) {
  if (variant != 0) variant = 1;
  if (variant != span_last_variant) {
    span_last_variant = variant;
    span_start = now_ms;
    span_table = tables[variant];
    span_count = table_counts[variant];
  }
  // Products are formed in double and stored as floats, with the float
  // constants nearest to 1/22 and 1/12 as the rates.
  const double e = static_cast<double>(now_ms - span_start);
  const float cx = static_cast<float>(240.0 - e * static_cast<double>(0.045454547f));
  const double ka = variant == 0 ? 0.05f : 0.03f;   // per span
  const double ky = variant == 0 ? 0.04f : 0.06f;   // per row
  const double ta = variant == 0 ? 0.003f : 0.004f;  // top end's spin
  const double tb = variant == 0 ? 0.004f : 0.003f;  // bottom end's, the other way

  for (int i = 0; i < span_count; ++i) {
    const SpanRecord& s = span_table[i];
    // Span i starts 12 ms after span i - 1.
    float r = static_cast<float>((i + 120) - e * static_cast<double>(0.083333336f));
    // Rest at radius 0 for 300 radius units (3.6 s), then spin out again.
    if (r < 0.0f) r = r >= -300.0f ? 0.0f : -(r + 300.0f);
    if (r > 120.0f) continue;
    const float a = static_cast<float>(ka * i + ky * s.y_top + ta * e);
    const float b = static_cast<float>(ka * i + ky * s.y_bottom - tb * e);
    const float x1 = static_cast<float>(cx + s.x + r * std::cos(static_cast<double>(a)));
    const float y1 = static_cast<float>(s.y_top + r * std::sin(static_cast<double>(a)));
    const float x2 = static_cast<float>(cx + s.x + r * std::cos(static_cast<double>(b)));
    const float y2 = static_cast<float>(s.y_bottom + r * std::sin(static_cast<double>(b)));
    const int o = 256 - static_cast<int>(r);  // 136 far out, 256 at rest
    // Green-heavy at the first span, red-heavy at the last.
    const int red = (255 - span_count / 2 + i / 2) * o / 256;
    const int green = (255 - i / 2) * o / 256;
    const int blue = o * 64 / 256;
    const uint32_t colour = static_cast<uint32_t>(red & 0xFF) |
                            static_cast<uint32_t>(green & 0xFF) << 8 |
                            static_cast<uint32_t>(blue & 0xFF) << 16;
    draw_aa_line(frame, frame_width, 0, 0, frame_width - 1, frame_height - 1, x1, y1, x2, y2, colour, plot_add_pair);
  }
}
