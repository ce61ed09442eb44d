/*
 * Builds recording text for the caller to write. The header turns console colours into a theme;
 * each event puts terminal bytes into a timed line. Both pass their text through one escaper, so a
 * quote or newline cannot end a string or line early.
 */
#include "offline/asciicast.h"

#include <cstdio>

namespace {

std::string hex_colour(Rgb c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

}  // namespace

void append_json_escaped(std::string& out, std::string_view text) {
  for (const char ch : text) {
    // Where char is signed, UTF-8 bytes would otherwise compare below 0x20 and be escaped.
    const auto byte = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += ch;
    }
  }
}

std::string asciicast_header(int width, int height, std::string_view title, const Rgb console[16]) {
  // The theme lists the colours in ANSI order (red is 1); the console counts
  // blue as 1.
  std::string palette;
  for (int ansi = 0; ansi < 16; ++ansi) {
    if (ansi > 0) palette += ':';
    // Bit 3, brightness, is kept while the hue is renumbered: ANSI 9, bright red, reads console
    // 12.
    palette += hex_colour(console[ansi_colour_number(ansi & 7) | (ansi & 8)]);
  }
  std::string out = "{\"version\": 2, \"width\": " + std::to_string(width) +
                    ", \"height\": " + std::to_string(height) + ", \"title\": \"";
  append_json_escaped(out, title);
  out += "\", \"theme\": {\"fg\": \"" + hex_colour(console[7]) + "\", \"bg\": \"" +
         hex_colour(console[0]) + "\", \"palette\": \"" + palette + "\"}}\n";
  return out;
}

void append_asciicast_output(std::string& out, double seconds, std::string_view bytes) {
  char time[32];
  std::snprintf(time, sizeof time, "[%.3f, \"o\", \"", seconds);
  out += time;
  append_json_escaped(out, bytes);
  out += "\"]\n";
}
