#include "host/show_script.h"

#include <iterator>

namespace {

// The background's three tones: the brown of the titles, and its half and
// quarter for the darker sections.
constexpr int brown[3] = {128, 96, 64};
constexpr int half_brown[3] = {64, 48, 32};
constexpr int quarter_brown[3] = {32, 24, 16};
constexpr int black[3] = {0, 0, 0};

constexpr ColourRule steady(const int (&c)[3]) { return {{c[0], c[1], c[2]}, {c[0], c[1], c[2]}, 0}; }
constexpr ColourRule fade(const int (&from)[3], const int (&to)[3], int rows) {
  return {{from[0], from[1], from[2]}, {to[0], to[1], to[2]}, rows};
}

constexpr int whole = 63;   // every row of an order
constexpr int all_rows = 256;  // a pattern has at most 256 rows
constexpr int first_two_stretches = 32;

using E = ShowEffect;

// Order 7 breaks after row 15, so its fade reaches the quarter tone there.
// Order 20 is the last one played: the end scroller finishes at row 31 and
// the show ends on row 51, before the song would go back to its restart.
constexpr OrderScript script[] = {
    // order effect             var  last row end   background                                mono
    {0, E::none, 0, whole, -1, steady(brown), 0},
    {1, E::span_logos, 0, whole, -1, steady(brown), 0},
    {2, E::span_logos, 0, whole, -1, steady(brown), 0},
    {3, E::span_logos, 1, whole, -1, steady(brown), all_rows},
    {4, E::span_logos, 1, whole, -1, fade(brown, half_brown, 64), first_two_stretches},
    {5, E::photon, 0, whole, -1, steady(half_brown), all_rows},
    {6, E::photon, 0, whole, -1, steady(half_brown), first_two_stretches},
    {7, E::photon, 0, whole, -1, fade(half_brown, quarter_brown, 16), 0},
    {8, E::burning_ship, 0, whole, -1, steady(quarter_brown), all_rows},
    {9, E::burning_ship, 0, whole, -1, steady(quarter_brown), all_rows},
    {10, E::burning_ship, 0, whole, -1, steady(quarter_brown), all_rows},
    {11, E::burning_ship, 0, whole, -1, fade(quarter_brown, brown, 64), all_rows},
    {12, E::physics, 0, whole, -1, steady(brown), 0},
    {13, E::physics, 1, whole, -1, steady(brown), 0},
    {14, E::physics, 2, whole, -1, steady(brown), 0},
    {15, E::physics, 3, whole, -1, steady(brown), 0},
    {16, E::koch_end_scroller, 0, whole, -1, steady(brown), 0},
    {17, E::koch_end_scroller, 0, whole, -1, steady(brown), all_rows},
    {18, E::koch_end_scroller, 0, whole, -1, steady(brown), all_rows},
    {19, E::koch_end_scroller, 0, whole, -1, fade(brown, half_brown, 32), 0},
    {20, E::koch_end_scroller, 0, 31, 51, steady(black), 0},
};

uint32_t channel_byte(int value) {
  return static_cast<uint32_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

}  // namespace

std::span<const OrderScript> show_script() { return script; }

const OrderScript* script_for_order(int order) {
  if (order < 0 || order >= static_cast<int>(std::size(script))) return nullptr;
  return &script[order];
}

int first_order_of(ShowEffect effect, int variant) {
  for (const OrderScript& s : script)
    if (s.effect == effect && s.variant == variant) return s.order;
  return -1;
}

bool use_mono_converter(int order, int row) {
  const OrderScript* s = script_for_order(order);
  return s && row < s->mono_below_row && (row / 8) % 2 == 1;
}

uint32_t background_colour(int row, int order) {
  const OrderScript* s = script_for_order(order);
  if (!s) return 0;
  const ColourRule& c = s->colour;
  int rgb[3];
  for (int i = 0; i < 3; ++i)
    rgb[i] = c.rows == 0 ? c.from[i] : c.from[i] + (c.to[i] - c.from[i]) * row / c.rows;
  // Past the pattern break of order 7 (a position the show never hears) a
  // fade would go negative and, ORed into the background, paint every
  // channel: clamp instead.
  return channel_byte(rgb[0]) | channel_byte(rgb[1]) << 8 | channel_byte(rgb[2]) << 16;
}
