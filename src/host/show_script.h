// The show's script in one table: for each order of the song, which effect
// draws it (and on which rows), how the background is coloured, and where
// the picture is converted by shape. The timeline's draw, the converter
// choice and the background colour read this table; the snapshot tool and
// the tests walk it. Moving or adding a section means editing this table.
#pragma once

#include <cstdint>
#include <span>

enum class ShowEffect {
  none,
  span_logos,         // variant: which logo
  photon,
  burning_ship,       // the effect is given the order
  physics,            // variant: the scene's variation
  koch_end_scroller,  // the Koch zoom with the end scroller over it
};

// The background through one order: `from` at row 0, moving in a straight
// line (integer steps, rounded towards zero) to reach `to` at row `rows`.
// rows == 0: `from` all through the order.
struct ColourRule {
  int from[3];  // red, green, blue
  int to[3];
  int rows;
};

struct OrderScript {
  int order;
  ShowEffect effect;
  int variant;
  // The effect draws rows 0..effect_last_row of the order; later rows show
  // the background alone.
  int effect_last_row;
  // The first row that is no longer shown: the show's end mark (-1: none).
  int end_mark_row;
  ColourRule colour;
  // Rows drawn by shape: the odd stretches of eight (8-15, 24-31, ...)
  // below this row; 0: none.
  int mono_below_row;
};

// Orders 0..20 in order; the song's positions outside it show the
// background in black, converted by colour, with no effect.
std::span<const OrderScript> show_script();

// The entry of an order, or null outside the script.
const OrderScript* script_for_order(int order);

// The first order drawn by an effect in a variant (-1: none): where the
// tools and tests find a section.
int first_order_of(ShowEffect effect, int variant = 0);

// True when the frame at this position is converted by shape.
bool use_mono_converter(int order, int row);

// The live colour of the background at a music position (red in the low
// byte), each channel clamped to 0..255.
uint32_t background_colour(int row, int order);
