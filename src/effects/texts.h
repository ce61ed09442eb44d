// The texts the scrollers draw in the big font (upper case only: the font
// has no lower-case glyphs).
#pragma once

constexpr int invitation_text_length = 905;
// 20 spaces, the message, then spaces up to 905 characters.
extern const char (&invitation_text)[invitation_text_length + 1];

constexpr int end_text_lines = 45;
// Top to bottom; an empty line keeps its place. At most 16 characters a
// line, so that every line fits the 320-pixel width.
extern const char* const end_text[end_text_lines];
