/*
 * Settles how finely colours are sent to a terminal and fits the console's 16 colours to that. The
 * mode comes from a user's word or else from the environment's values; console_colours gives 8-bit
 * colours, and nearest_palette256 reduces one of them to a palette index.
 */
#include "platform/shared/terminal_colours.h"

#include <cstring>

#include "textmode/colour_converter.h"

namespace {

struct NamedMode {
  const char* name;
  ColourMode mode;
};
// Static storage: colour_mode_named hands out pointers into this table, and they stay valid for
// the whole run.
constexpr NamedMode named_modes[] = {
    {"truecolor", ColourMode::truecolor}, {"256", ColourMode::palette256}, {"16", ColourMode::standard16}};

}  // namespace

const ColourMode* colour_mode_named(const char* name) {
  if (name == nullptr) return nullptr;
  for (const NamedMode& named : named_modes)
    if (std::strcmp(name, named.name) == 0) return &named.mode;
  return nullptr;
}

ColourMode choose_colour_mode(const char* colorterm, const char* term, const char* override_value) {
  // An override that is null or names no mode is passed over, and the environment's values decide.
  if (const ColourMode* chosen = colour_mode_named(override_value)) return *chosen;
  if (colorterm && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
    return ColourMode::truecolor;
  if (term && std::strstr(term, "256color")) return ColourMode::palette256;
  return ColourMode::standard16;
}

void console_colours(Rgb out[16]) {
  for (int i = 0; i < 16; ++i) {
    if (i == 8) {
      out[i] = {85, 85, 85};
      continue;
    }
    const PaletteEntry& p = text_palette[i];
    // Multiplied before dividing, since these are integers: 42 gives 170, 63 gives 255.
    out[i] = {static_cast<uint8_t>(p.r * 255 / 63), static_cast<uint8_t>(p.g * 255 / 63),
              static_cast<uint8_t>(p.b * 255 / 63)};
  }
}

int nearest_palette256(Rgb colour) {
  // Cube steps are 0, 95, 135, 175, 215 and 255: {170, 0, 0} lands on 175 at index 124, while {85,
  // 85, 85} is nearest to grey 88 at index 240.
  auto level = [](int i) { return i == 0 ? 0 : 55 + 40 * i; };
  int best = 16;
  long best_distance = -1;
  for (int index = 16; index < 256; ++index) {
    int r, g, b;
    if (index < 232) {
      const int cube = index - 16;
      r = level(cube / 36), g = level(cube / 6 % 6), b = level(cube % 6);
    } else {
      r = g = b = 8 + 10 * (index - 232);
    }
    const long dr = r - colour.r, dg = g - colour.g, db = b - colour.b;
    const long distance = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || distance < best_distance) best = index, best_distance = distance;
  }
  return best;
}
