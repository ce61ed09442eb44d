#include "platform/shared/terminal_encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "../support/terminal_model.h"
#include "platform/posix/terminal/keyboard.h"
#include "platform/shared/cp437.h"
#include "platform/shared/escape_codes.h"

namespace {

const std::string frame_begin = "\x1b[?2026h";
const std::string frame_end = "\x1b[?25l\x1b[?2026l";

uint16_t cell(uint8_t code, uint8_t attribute) { return static_cast<uint16_t>(attribute << 8 | code); }

struct Encoder {
  explicit Encoder(ColourMode mode) : encoder(mode, colours()) {}
  static const Rgb* colours() {
    static Rgb table[16];
    console_colours(table);
    return table;
  }
  std::string frame(const CellBuffer& cells) {
    std::string out;
    encoder.append_frame(cells, out);
    return out;
  }
  TerminalEncoder encoder;
};

TEST(ConsoleColours, TextPaletteOnEightBitsWithDarkGreyVisible) {
  Rgb c[16];
  console_colours(c);
  auto rgb = [](Rgb x) { return std::to_string(x.r) + "," + std::to_string(x.g) + "," + std::to_string(x.b); };
  EXPECT_EQ(rgb(c[0]), "0,0,0");
  EXPECT_EQ(rgb(c[1]), "0,0,170");
  EXPECT_EQ(rgb(c[6]), "170,85,0");
  EXPECT_EQ(rgb(c[7]), "170,170,170");
  EXPECT_EQ(rgb(c[8]), "85,85,85");
  EXPECT_EQ(rgb(c[12]), "255,85,85");
  EXPECT_EQ(rgb(c[15]), "255,255,255");
}

TEST(TerminalEncoder, GoldenDiffsInTrueColour) {
  Encoder e(ColourMode::truecolor);
  CellBuffer cells{};
  e.frame(cells);  // all black spaces; the colour state is now 0 on 0

  // One changed cell: light grey "A" on black changes the foreground only.
  cells.cells[2 * 80 + 5] = cell('A', 0x07);
  EXPECT_EQ(e.frame(cells), frame_begin + "\x1b[3;6H\x1b[38;2;170;170;170mA" + frame_end);

  // Nothing changed: not a byte, not even the marks.
  EXPECT_EQ(e.frame(cells), "");

  // Full block, bright white on blue: both colours change in one SGR.
  cells.cells[0] = cell(219, 0x1F);
  EXPECT_EQ(e.frame(cells),
            frame_begin + "\x1b[1;1H\x1b[38;2;255;255;255;48;2;0;0;170m\xE2\x96\x88" + frame_end);

  // A glyph above 127 in the bottom-right cell, same colours: no SGR.
  cells.cells[49 * 80 + 79] = cell(176, 0x1F);
  EXPECT_EQ(e.frame(cells), frame_begin + "\x1b[50;80H\xE2\x96\x91" + frame_end);
}

// The unchanged cells between two changes are rewritten when that is
// cheaper than a cursor move, counting the colour changes they need.
TEST(TerminalEncoder, NearbyChangesShareOneCursorMoveWhereThatIsCheaper) {
  struct Case {
    const char* name;
    int gap;                // unchanged cells between the two changes
    uint16_t gap_cell;      // what those cells hold
    std::string expected;   // the frame between its marks
  };
  const uint16_t grey_space = cell(' ', 0x07);
  const Case cases[] = {
      {"short gap, same colours", 3, grey_space, "\x1b[1;11Hx   y"},
      // Seven bytes of spaces against a seven-byte move: the same, rewritten.
      {"seven", 7, grey_space, "\x1b[1;11Hx       y"},
      {"eight", 8, grey_space, "\x1b[1;11Hx\x1b[1;20Hy"},
      // Shades cost three bytes each.
      {"two shades", 2, cell(176, 0x07), "\x1b[1;11Hx\xE2\x96\x91\xE2\x96\x91y"},
      {"three shades", 3, cell(176, 0x07), "\x1b[1;11Hx\x1b[1;15Hy"},
      // A gap in other colours needs two colour changes: a move is cheaper.
      {"other colours", 1, cell(' ', 0x1F), "\x1b[1;11Hx\x1b[1;13Hy"},
  };
  for (const Case& c : cases) {
    Encoder e(ColourMode::truecolor);
    CellBuffer cells{};
    for (int i = 0; i < cell_count; ++i) cells.cells[i] = i > 10 && i <= 10 + c.gap ? c.gap_cell : grey_space;
    e.frame(cells);
    cells.cells[10] = cell('x', 0x07);
    cells.cells[11 + c.gap] = cell('y', 0x07);
    const std::string out = e.frame(cells);
    EXPECT_EQ(out, frame_begin + c.expected + frame_end) << c.name;
  }
}

TEST(TerminalEncoder, ColourParametersPerMode) {
  struct Case {
    ColourMode mode;
    uint8_t attribute;
    std::string sgr;
  };
  const Case cases[] = {
      {ColourMode::standard16, 0x1F, "\x1b[97;44m"},  // console blue is ANSI 4
      {ColourMode::standard16, 0x04, "\x1b[31;40m"},  // console red is ANSI 1
      {ColourMode::standard16, 0x63, "\x1b[36;43m"},  // cyan on brown (ANSI yellow)
      {ColourMode::standard16, 0xC8, "\x1b[90;101m"},
      {ColourMode::palette256, 0x81, "\x1b[38;5;19;48;5;240m"},
      {ColourMode::palette256, 0x0F, "\x1b[38;5;231;48;5;16m"},
      {ColourMode::truecolor, 0x86, "\x1b[38;2;170;85;0;48;2;85;85;85m"},
  };
  for (const Case& c : cases) {
    Encoder e(c.mode);
    CellBuffer cells{};
    cells.cells[0] = cell('#', c.attribute);
    const std::string out = e.frame(cells);
    EXPECT_EQ(out.substr(frame_begin.size() + 6, c.sgr.size() + 1), c.sgr + "#")
        << "attribute " << int(c.attribute);
  }
}

TEST(PictureLayout, CentredOrClipped) {
  struct Case {
    int columns, rows;
    PictureLayout layout;
  };
  const Case cases[] = {
      {80, 50, {0, 0, 0, 0, 80, 50}},    {100, 60, {10, 5, 0, 0, 80, 50}},
      {81, 51, {0, 0, 0, 0, 80, 50}},    {60, 30, {0, 0, 10, 10, 60, 30}},
      {79, 49, {0, 0, 0, 0, 79, 49}},    {200, 20, {60, 0, 0, 15, 80, 20}},
  };
  for (const Case& c : cases) {
    const PictureLayout l = layout_for(c.columns, c.rows);
    EXPECT_EQ(std::vector<int>({l.screen_x, l.screen_y, l.source_x, l.source_y, l.columns, l.rows}),
              std::vector<int>({c.layout.screen_x, c.layout.screen_y, c.layout.source_x, c.layout.source_y,
                                c.layout.columns, c.layout.rows}))
        << c.columns << " x " << c.rows;
  }
}

TEST(ColourModeChoice, EnvironmentTable) {
  struct Case {
    const char *colorterm, *term, *override_value;
    ColourMode mode;
  };
  const Case cases[] = {
      {"truecolor", "xterm-256color", nullptr, ColourMode::truecolor},
      {"24bit", "xterm", nullptr, ColourMode::truecolor},
      {nullptr, "xterm-256color", nullptr, ColourMode::palette256},
      {nullptr, "screen-256color", nullptr, ColourMode::palette256},
      {"yes", "xterm", nullptr, ColourMode::standard16},
      {nullptr, nullptr, nullptr, ColourMode::standard16},
      {"truecolor", "xterm-256color", "16", ColourMode::standard16},
      {nullptr, "linux", "truecolor", ColourMode::truecolor},
      {"truecolor", nullptr, "256", ColourMode::palette256},
      {nullptr, "xterm-256color", "bogus", ColourMode::palette256},
  };
  for (const Case& c : cases)
    EXPECT_EQ(choose_colour_mode(c.colorterm, c.term, c.override_value), c.mode)
        << (c.colorterm ? c.colorterm : "-") << " " << (c.term ? c.term : "-") << " "
        << (c.override_value ? c.override_value : "-");
}

TEST(Cp437, EveryCodeDecodesToItsGlyph) {
  TerminalModel model(256, 1);
  model.feed(escape::autowrap_off);
  std::string line;
  for (int code = 0; code < 256; ++code) line += cp437_utf8(static_cast<uint8_t>(code));
  model.feed(line);
  EXPECT_TRUE(model.errors.empty());
  std::vector<char32_t> seen;
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(model.at(code, 0).glyph, char32_t(cp437_code_points[code])) << code;
    if (code != 0) seen.push_back(model.at(code, 0).glyph);
  }
  EXPECT_EQ(model.at(0, 0).glyph, U' ');
  EXPECT_EQ(model.at(219, 0).glyph, U'\u2588');
  EXPECT_EQ(model.at(1, 0).glyph, U'\u263A');
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "two codes share a glyph";
}

TEST(KeyboardInput, OnlyAnExactEscCrIsAltEnter) {
  EXPECT_EQ(classify_input("", 0), KeyInput::none);
  EXPECT_EQ(classify_input("\x1b\r", 2), KeyInput::alt_enter);
  EXPECT_EQ(classify_input("q", 1), KeyInput::key);
  EXPECT_EQ(classify_input("\x03", 1), KeyInput::key);  // Ctrl-C in raw mode
  EXPECT_EQ(classify_input("\x1b", 1), KeyInput::key);  // Escape alone
  EXPECT_EQ(classify_input("\x1b\rq", 3), KeyInput::key);
  EXPECT_EQ(classify_input("\r", 1), KeyInput::key);
  // Late answers to the start-up questions are not keys; a key among them is.
  const std::string answers = "\x1b[?2026;2$y\x1bP1+r5463\x1b\\\x1b[?62;22c";
  EXPECT_EQ(classify_input(answers.data(), int(answers.size())), KeyInput::none);
  const std::string with_key = answers + "q";
  EXPECT_EQ(classify_input(with_key.data(), int(with_key.size())), KeyInput::key);
  // Status reports are answers too, and counted.
  int reports = 0;
  EXPECT_EQ(classify_input("\x1b[0n\x1b[0n", 8, nullptr, &reports), KeyInput::none);
  EXPECT_EQ(reports, 2);
}

// What cell (x, y) of the picture must look like on the terminal.
ModelCell expected_cell(uint16_t value, const Rgb* colours) {
  auto colour = [&](int index) {
    const Rgb c = colours[index];
    return ModelColour{ModelColour::rgb, static_cast<uint32_t>(c.r << 16 | c.g << 8 | c.b)};
  };
  return {cp437_code_points[value & 0xFF], colour(value >> 8 & 15), colour(value >> 12)};
}

// A terminal on its own screen. Autowrap stays on: even a terminal that
// ignores the request to turn it off must never wrap or scroll.
TerminalModel fresh_terminal(int columns, int rows) {
  TerminalModel model(columns, rows);
  model.feed(escape::alternate_screen_on);
  return model;
}

void mutate(CellBuffer& cells, std::mt19937& random) {
  switch (random() % 4) {
    case 0:  // scattered cells
      for (int n = random() % 40; n > 0; --n) cells.cells[random() % cell_count] = static_cast<uint16_t>(random());
      break;
    case 1: {  // a run in one row
      const int start = random() % cell_count;
      const uint16_t value = static_cast<uint16_t>(random());
      for (int i = start; i < std::min(cell_count, start + int(random() % 90)); ++i) cells.cells[i] = value;
      break;
    }
    case 2:  // everything
      for (uint16_t& c : cells.cells) c = static_cast<uint16_t>(random());
      break;
    default:  // the shades and blocks of the colour converter only
      for (int n = random() % 200; n > 0; --n) {
        const uint8_t shades[] = {176, 177, 178, 219};
        cells.cells[random() % cell_count] = cell(shades[random() % 4], static_cast<uint8_t>(random()));
      }
  }
}

// Terminal sizes around the picture's own: larger, one more, smaller, one
// less, wide and short, a single cell. One case each, so that the runner
// spreads them (each replays 40 frames through two terminal models).
struct TerminalSize {
  int columns, rows;
};

class TerminalEncoderSizes : public ::testing::TestWithParam<TerminalSize> {};

TEST_P(TerminalEncoderSizes, DiffLeavesWhatAFullRedrawLeaves) {
  const int columns = GetParam().columns, rows = GetParam().rows;
  std::mt19937 random(columns * 1000 + rows);
  Encoder incremental(ColourMode::truecolor);
  incremental.encoder.set_terminal_size(columns, rows);
  TerminalModel terminal = fresh_terminal(columns, rows);
  std::string clear;
  incremental.encoder.append_clear(clear);
  terminal.feed(clear);

  CellBuffer cells{};
  for (int frame = 0; frame < 40; ++frame) {
    if (frame > 0) mutate(cells, random);
    terminal.feed(incremental.frame(cells));

    Encoder whole(ColourMode::truecolor);
    whole.encoder.set_terminal_size(columns, rows);
    TerminalModel redrawn = fresh_terminal(columns, rows);
    std::string out;
    whole.encoder.append_clear(out);
    whole.encoder.append_frame(cells, out);
    redrawn.feed(out);

    ASSERT_TRUE(terminal.same_screen(redrawn)) << columns << " x " << rows << " frame " << frame;
    ASSERT_TRUE(terminal.errors.empty()) << terminal.errors.front();
    ASSERT_EQ(terminal.wraps + terminal.scrolls, 0);
  }

  // And the screen is the picture, placed by the layout, on black margins.
  const PictureLayout l = layout_for(columns, rows);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      const int px = x - l.screen_x + l.source_x, py = y - l.screen_y + l.source_y;
      const bool inside = x >= l.screen_x && x < l.screen_x + l.columns && y >= l.screen_y &&
                          y < l.screen_y + l.rows;
      const ModelCell black_margin{U' ', ModelColour{}, ModelColour{ModelColour::rgb, 0}};
      const ModelCell want =
          inside ? expected_cell(cells.cells[py * cell_columns + px], Encoder::colours()) : black_margin;
      ASSERT_EQ(terminal.at(x, y), want) << columns << " x " << rows << " at " << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(TerminalEncoder, TerminalEncoderSizes,
                         ::testing::Values(TerminalSize{80, 50}, TerminalSize{100, 60}, TerminalSize{81, 51},
                                           TerminalSize{60, 30}, TerminalSize{79, 49}, TerminalSize{200, 20},
                                           TerminalSize{1, 1}),
                         [](const ::testing::TestParamInfo<TerminalSize>& info) {
                           return std::to_string(info.param.columns) + "x" + std::to_string(info.param.rows);
                         });

TEST(TerminalEncoder, NewSizeRedrawsEverything) {
  Encoder e(ColourMode::standard16);
  CellBuffer cells{};
  cells.cells[0] = cell('a', 0x07);
  e.frame(cells);
  e.encoder.set_terminal_size(100, 60);
  const std::string out = e.frame(cells);
  EXPECT_NE(out.find("\x1b[6;11H"), std::string::npos);   // top-left of the centred picture
  EXPECT_NE(out.find("\x1b[55;11H"), std::string::npos);  // its bottom row
}

}  // namespace
