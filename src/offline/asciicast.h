// The asciicast v2 recording format: one JSON header line, then one line per
// output event, [seconds, "o", "bytes"].
#pragma once

#include <string>
#include <string_view>

#include "platform/shared/terminal_colours.h"

// The header of a width x height recording with a title and the 16 console
// colours (console order) as its theme, so players show the colours the
// show means whatever their own palette. Ends in a newline.
std::string asciicast_header(int width, int height, std::string_view title, const Rgb console[16]);

// Appends one output event line at `seconds`.
void append_asciicast_output(std::string& out, double seconds, std::string_view bytes);

// `text` as the inside of a JSON string: quotes, backslashes and control
// bytes escaped, everything else (UTF-8 included) as it stands.
void append_json_escaped(std::string& out, std::string_view text);
