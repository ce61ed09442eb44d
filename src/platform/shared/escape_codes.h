// Every escape sequence the show sends to the terminal, by name. The
// parameterised ones are split into the text before and after their numbers.
#pragma once

#include <string_view>

namespace escape {

// Screen and modes.
inline constexpr std::string_view alternate_screen_on = "\x1b[?1049h";
inline constexpr std::string_view alternate_screen_off = "\x1b[?1049l";
inline constexpr std::string_view cursor_hide = "\x1b[?25l";
inline constexpr std::string_view cursor_show = "\x1b[?25h";
// Without autowrap the bottom-right cell can be written without scrolling.
inline constexpr std::string_view autowrap_off = "\x1b[?7l";
inline constexpr std::string_view autowrap_on = "\x1b[?7h";
// Terminals that know it show nothing between begin and end: no half frames.
inline constexpr std::string_view synchronized_begin = "\x1b[?2026h";
inline constexpr std::string_view synchronized_end = "\x1b[?2026l";
inline constexpr std::string_view clear_screen = "\x1b[2J";
inline constexpr std::string_view cursor_home = "\x1b[H";
// Back to the start of the line and erase it: whatever a terminal that did
// not understand a query printed there is gone.
inline constexpr std::string_view erase_line_from_start = "\r\x1b[K";

// Window operations.
inline constexpr std::string_view title_save = "\x1b[22;0t";
inline constexpr std::string_view title_restore = "\x1b[23;0t";
inline constexpr std::string_view resize_to_80x50 = "\x1b[8;50;80t";
inline constexpr std::string_view maximise_window = "\x1b[9;1t";
inline constexpr std::string_view toggle_full_screen = "\x1b[10;2t";
inline constexpr std::string_view unmaximise_window = "\x1b[9;0t";
// Window size in cells: begin, rows, separator, columns, end.
inline constexpr std::string_view resize_begin = "\x1b[8;";
inline constexpr std::string_view resize_separator = ";";
inline constexpr std::string_view resize_end = "t";
// OSC 2: the window title; the text goes between.
inline constexpr std::string_view title_begin = "\x1b]2;";
inline constexpr std::string_view title_end = "\x07";

// Cursor position: begin, row (from 1), separator, column (from 1), end.
inline constexpr std::string_view cursor_to_begin = "\x1b[";
inline constexpr std::string_view cursor_to_separator = ";";
inline constexpr std::string_view cursor_to_end = "H";

// Select graphic rendition: begin, parameters separated by ';', end.
inline constexpr std::string_view sgr_begin = "\x1b[";
inline constexpr std::string_view sgr_separator = ";";
inline constexpr std::string_view sgr_end = "m";
inline constexpr std::string_view sgr_reset = "\x1b[0m";
// Colour parameters, followed by r;g;b or an index.
inline constexpr std::string_view sgr_foreground_rgb = "38;2;";
inline constexpr std::string_view sgr_background_rgb = "48;2;";
inline constexpr std::string_view sgr_foreground_256 = "38;5;";
inline constexpr std::string_view sgr_background_256 = "48;5;";
// The 16 standard colours: base plus the ANSI colour number 0..7.
inline constexpr int sgr_foreground_base = 30;
inline constexpr int sgr_background_base = 40;
inline constexpr int sgr_bright_foreground_base = 90;
inline constexpr int sgr_bright_background_base = 100;

// The 16-colour palette. OSC 4: begin, entry 0..15, separator, "rgb:rr/gg/bb",
// end; OSC 104 puts the terminal's own colours back.
inline constexpr std::string_view palette_set_begin = "\x1b]4;";
inline constexpr std::string_view palette_set_separator = ";rgb:";
inline constexpr std::string_view palette_set_end = "\x07";
inline constexpr std::string_view palette_reset = "\x1b]104\x07";
// An entry written back as the terminal reported it: begin, entry, this,
// the reported colour, end.
inline constexpr std::string_view palette_entry_separator = ";";
// The Linux console's own: ESC ] P, then the entry and rrggbb as hex digits;
// ESC ] R resets.
inline constexpr std::string_view linux_palette_set = "\x1b]P";
inline constexpr std::string_view linux_palette_reset = "\x1b]R";

// Questions to the terminal, asked before the show. A terminal answers them
// in order, so the device-attributes request goes last: its answer means
// every other answer that is coming has come.
// DECRQSS of the SGR state after setting a direct colour: the answer echoes
// the colour only where the terminal keeps 24-bit colours.
inline constexpr std::string_view query_direct_colour = "\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m";
// XTGETTCAP: begin, the capability's name in hex, end.
inline constexpr std::string_view query_capability_begin = "\x1bP+q";
inline constexpr std::string_view query_capability_end = "\x1b\\";
// DECRQM of a private mode: begin, mode number, end.
inline constexpr std::string_view query_mode_begin = "\x1b[?";
inline constexpr std::string_view query_mode_end = "$p";
inline constexpr std::string_view query_device_attributes = "\x1b[c";
// OSC 4 with "?" for the colour: begin, entry, end. The answer is the entry
// as it is set, OSC 4 ; entry ; rgb:... .
inline constexpr std::string_view query_palette_begin = "\x1b]4;";
inline constexpr std::string_view query_palette_end = ";?\x1b\\";
inline constexpr std::string_view palette_report_begin = "\x1b]4;";
// The window title (answered OSC l title ST where the terminal allows it).
inline constexpr std::string_view query_title = "\x1b[21t";
inline constexpr std::string_view title_report_begin = "\x1b]l";
// The text area in pixels (answer CSI 4 ; height ; width t) and in cells
// (CSI 8 ; rows ; columns t).
inline constexpr std::string_view query_text_area_pixels = "\x1b[14t";
inline constexpr std::string_view query_text_area_cells = "\x1b[18t";
inline constexpr int text_area_pixels_report = 4;
inline constexpr int text_area_cells_report = 8;
// Device status report: a terminal answers "terminal OK" once it has read
// everything before it, which tells how far behind it is.
inline constexpr std::string_view query_status = "\x1b[5n";
inline constexpr std::string_view status_ok = "\x1b[0n";
inline constexpr int synchronized_output_mode = 2026;
inline constexpr int alternate_screen_mode = 1049;

// Input: what Alt-Enter sends.
inline constexpr std::string_view alt_enter = "\x1b\r";

}  // namespace escape
