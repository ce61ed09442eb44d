// How the 16 console colours reach the terminal: as 24-bit colours, as the
// nearest entries of the 256-colour palette, or as the 16 standard colours.
#pragma once

#include <cstdint>

enum class ColourMode { truecolor, palette256, standard16 };

struct Rgb {
  uint8_t r, g, b;
};

// The names a user gives a mode (--colors, QELV4_COLORS): "truecolor",
// "256", "16". Null for a name that is none of them; the choices in
// one string for messages ("truecolor, 256 or 16").
const ColourMode* colour_mode_named(const char* name);
inline constexpr const char* colour_mode_names = "truecolor, 256 or 16";

// The choice from the environment's values (null when unset): `override`
// ("truecolor", "256" or "16") wins; then COLORTERM "truecolor" or "24bit";
// then a TERM containing "256color"; else the 16 standard colours.
ColourMode choose_colour_mode(const char* colorterm, const char* term, const char* override_value);

// The console's 16 colours on 8 bits: the text palette scaled by 255 / 63,
// with dark grey (which the palette keeps out of reach) shown as 85, 85, 85.
void console_colours(Rgb out[16]);

// The entry 16..255 of the standard 256-colour palette nearest to `colour`
// (the first 16 entries differ between terminals, so they are not used).
int nearest_palette256(Rgb colour);

// The ANSI colour number (red bit 0, blue bit 2) of a console colour number
// (blue bit 0, red bit 2), intensity bit dropped.
inline int ansi_colour_number(int console_colour) {
  constexpr int swap_red_blue[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return swap_red_blue[console_colour & 7];
}
