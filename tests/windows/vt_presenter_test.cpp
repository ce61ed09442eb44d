// The console presenter that writes terminal sequences, against stand-in
// console functions: it shows what the screen buffer presenter shows (the
// same glyphs, the show's 16 colours exactly), its frames are the shared
// encoder's bytes for the window's size, and it gives the console back
// (the screen, the mode, the cursor) after a failed write too.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <windows.h>

#include "../support/terminal_model.h"
#include "picture/canvas.h"
#include "platform/shared/monotonic_clock.h"
#include "platform/shared/terminal_colours.h"
#include "platform/shared/terminal_encoder.h"
#include "platform/windows/console/console_choice.h"
#include "platform/windows/console/console_presenter.h"
#include "platform/windows/console/vt_presenter.h"

namespace {

// A console as the presenter sees it through its functions.
struct StandIn {
  // Starts without ENABLE_VIRTUAL_TERMINAL_PROCESSING, so a test can tell the user's own mode from
  // the one the presenter sets.
  DWORD mode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
  bool takes_vt = true;
  bool fail_writes = false;
  int columns = cell_columns, rows = cell_rows;
  CONSOLE_CURSOR_INFO cursor{25, TRUE};
  std::vector<std::string> writes;  // each WriteConsoleW call's text, as UTF-8
  // Counts refused calls too, since fake_set_mode adds to it before it looks at the mode.
  int set_mode_calls = 0;
};
// The functions in VtConsoleApi take no context argument, so their state has to be global. The
// fixture puts it back before each test.
StandIn console;

// A made-up value that is only compared, never followed as a pointer.
HANDLE fake_output() { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7770)); }

BOOL WINAPI fake_get_mode(HANDLE handle, LPDWORD mode) {
  // Any other handle is answered as something that is not a console, which is how the
  // INVALID_HANDLE_VALUE case gets its refusal.
  if (handle != fake_output()) return FALSE;
  *mode = console.mode;
  return TRUE;
}
BOOL WINAPI fake_set_mode(HANDLE, DWORD mode) {
  ++console.set_mode_calls;
  // Only a mode with the sequence flag is refused, and the stored mode then stays as it was.
  // Setting a plain mode still works on such a console.
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) && !console.takes_vt) return FALSE;
  console.mode = mode;
  return TRUE;
}
// A failing console takes half of what it is given, then fails.
BOOL WINAPI fake_write(HANDLE, const VOID* text, DWORD length, LPDWORD written, LPVOID) {
  // Ten units become five. The half is still recorded below and reported through `written`, so the
  // terminal model later sees a frame cut short, perhaps inside a sequence.
  if (console.fail_writes) length /= 2;
  // The first call has no buffer and only returns the size needed. The length is given explicitly,
  // so no terminating null is counted or stored.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, static_cast<const wchar_t*>(text), static_cast<int>(length),
                                        nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, static_cast<const wchar_t*>(text), static_cast<int>(length), utf8.data(), bytes,
                      nullptr, nullptr);
  console.writes.push_back(utf8);
  *written = length;
  return !console.fail_writes;
}
BOOL WINAPI fake_screen_info(HANDLE, PCONSOLE_SCREEN_BUFFER_INFO info) {
  *info = {};
  info->dwSize = {static_cast<SHORT>(console.columns), 9001};
  // The window's edges are inclusive and it starts at row 100 of a 9001-row buffer. With 80
  // columns and 30 rows it is 0 to 79 across and 100 to 129 down, so a height taken from dwSize or
  // from Bottom alone would be wrong.
  info->srWindow = {0, 100, static_cast<SHORT>(console.columns - 1), static_cast<SHORT>(100 + console.rows - 1)};
  return TRUE;
}
BOOL WINAPI fake_get_cursor(HANDLE, PCONSOLE_CURSOR_INFO cursor) {
  *cursor = console.cursor;
  return TRUE;
}
BOOL WINAPI fake_set_cursor(HANDLE, const CONSOLE_CURSOR_INFO* cursor) {
  console.cursor = *cursor;
  return TRUE;
}
// The functions are matched to the table's members by position, so this order must follow the
// declaration of VtConsoleApi.
const VtConsoleApi stand_in_api{fake_get_mode,    fake_set_mode,   fake_write,
                                fake_screen_info, fake_get_cursor, fake_set_cursor};

std::string all_written() {
  std::string all;
  for (const std::string& w : console.writes) all += w;
  return all;
}

// The same seed gives the same cells each time, and all 16 bits of a cell vary, so unusual glyph
// and colour combinations are drawn too.
CellBuffer random_cells(unsigned seed) {
  std::mt19937 random(seed);
  CellBuffer cells{};
  for (uint16_t& cell : cells.cells) cell = static_cast<uint16_t>(random() & 0xFFFF);
  return cells;
}

class VtPresenter : public ::testing::Test {
 protected:
  void SetUp() override { console = StandIn{}; }
};

TEST_F(VtPresenter, ShowsWhatTheScreenBufferShowsAndGivesTheConsoleBack) {
  const DWORD user_mode = console.mode;
  VtConsolePresenter presenter(monotonic_clock(), stand_in_api);
  ASSERT_TRUE(presenter.attach(fake_output()));
  EXPECT_EQ(console.mode, user_mode) << "opening alone changes nothing";
  presenter.console_setup();
  EXPECT_EQ(console.mode, vt_output_mode);

  TerminalModel model(cell_columns, cell_rows, ModelAbilities{.synchronized_output = true});
  // Two frames, the second drawn as a difference from the first, then an
  // unchanged one, which writes nothing.
  const CellBuffer first = random_cells(1), second = random_cells(2);
  presenter.present_cells(first);
  presenter.present_cells(second);
  const size_t writes = console.writes.size();
  presenter.present_cells(second);
  EXPECT_EQ(console.writes.size(), writes);
  // Three calls but two frames: the unchanged one is not counted either.
  EXPECT_EQ(presenter.frames_written(), 2);
  model.feed(all_written());
  EXPECT_TRUE(model.alternate_screen);
  EXPECT_FALSE(model.cursor_visible);
  EXPECT_FALSE(model.autowrap);
  EXPECT_FALSE(model.synchronized) << "every frame's mark is closed";
  EXPECT_TRUE(model.errors.empty()) << model.errors.front();
  // Drawing the last column or the bottom row must neither wrap nor scroll, as either would shift
  // the picture.
  EXPECT_EQ(model.wraps + model.scrolls, 0);

  static CHAR_INFO records[cell_count];
  cells_to_records(second, records);
  COLORREF table[16];
  show_colour_table(table);
  auto rgb = [&](int entry) {
    // COLORREF keeps red in its lowest byte while the model wants it highest: 0x00332211 becomes
    // 0x112233.
    return ModelColour{ModelColour::rgb, static_cast<uint32_t>(GetRValue(table[entry])) << 16 |
                                             GetGValue(table[entry]) << 8 | GetBValue(table[entry])};
  };
  int differing = 0;
  for (int i = 0; i < cell_count; ++i) {
    const ModelCell& cell = model.at(i % cell_columns, i / cell_columns);
    // The low four bits are the foreground and the next four the background, so 0x1E is entry 14
    // on entry 1.
    const WORD attribute = records[i].Attributes;
    differing += cell.glyph != char32_t(records[i].Char.UnicodeChar) || !(cell.foreground == rgb(attribute & 15)) ||
                 !(cell.background == rgb(attribute >> 4 & 15));
  }
  EXPECT_EQ(differing, 0);

  console.cursor = {1, FALSE};  // as the show's screen leaves it
  presenter.restore();
  // This replays everything from the first byte, not just what restore added. Only the state at
  // the end matters here.
  model.feed(all_written());
  EXPECT_FALSE(model.alternate_screen);
  EXPECT_TRUE(model.cursor_visible);
  EXPECT_TRUE(model.autowrap);
  EXPECT_EQ(console.mode, user_mode);
  EXPECT_EQ(console.cursor.dwSize, 25u);
  EXPECT_TRUE(console.cursor.bVisible);
  const size_t after = console.writes.size();
  const int set_modes = console.set_mode_calls;
  // A second restore, and a frame after it, must leave the console alone, since it belongs to the
  // user again.
  presenter.restore();
  presenter.present_cells(first);
  EXPECT_EQ(console.writes.size(), after);
  EXPECT_EQ(console.set_mode_calls, set_modes);
}

TEST_F(VtPresenter, FramesAreTheSharedEncodersBytesForTheWindowsSize) {
  console.columns = 100, console.rows = 60;
  VtConsolePresenter presenter(monotonic_clock(), stand_in_api);
  ASSERT_TRUE(presenter.attach(fake_output()));
  presenter.console_setup();
  const size_t setup_writes = console.writes.size();

  Rgb colours[16];
  console_colours(colours);
  // The encoder carries state from frame to frame, so it has to be taken through the same size,
  // clear and frame steps as the presenter for the bytes to agree.
  TerminalEncoder expected(ColourMode::truecolor, colours);
  expected.set_terminal_size(100, 60);
  std::string clear, frame;
  expected.append_clear(clear);
  const CellBuffer cells = random_cells(3);
  expected.append_frame(cells, frame);
  presenter.present_cells(cells);
  ASSERT_EQ(console.writes.size(), setup_writes + 2);
  EXPECT_TRUE(console.writes[setup_writes] == clear) << "the clear goes out on its own";
  EXPECT_TRUE(console.writes[setup_writes + 1] == frame);
  // The count is in UTF-8 bytes and includes the setup writes, not just the frames.
  EXPECT_EQ(presenter.bytes_written(), static_cast<int64_t>(all_written().size()));

  // The window shrinks: within a quarter of a second of frames the picture
  // is laid out for it and drawn whole.
  console.columns = 80, console.rows = 30;
  // The loop's count matters. The clear must come directly before the last frame, so the new size
  // has to be taken up at the seventeenth present: one before the shrink, fifteen here, then
  // `last`. Noticed any earlier, the final two writes would be something else.
  for (unsigned seed = 10; seed < 25; ++seed) presenter.present_cells(random_cells(seed));
  expected.set_terminal_size(80, 30);
  clear.clear(), frame.clear();
  expected.append_clear(clear);
  const CellBuffer last = random_cells(99);
  expected.append_frame(last, frame);
  presenter.present_cells(last);
  ASSERT_GE(console.writes.size(), 2u);
  EXPECT_TRUE(console.writes[console.writes.size() - 2] == clear);
  EXPECT_TRUE(console.writes.back() == frame);
}

TEST_F(VtPresenter, AConsoleWithoutSequencesIsRefusedAsItWas) {
  console.takes_vt = false;
  const DWORD before = console.mode;
  VtConsolePresenter presenter(monotonic_clock(), stand_in_api);
  EXPECT_FALSE(presenter.attach(fake_output()));
  EXPECT_EQ(console.mode, before);
  // Not a console at all.
  VtConsolePresenter other(monotonic_clock(), stand_in_api);
  EXPECT_FALSE(other.attach(INVALID_HANDLE_VALUE));
  // The calls after a failed attach must do nothing. The empty list of writes covers both
  // presenters.
  other.console_setup();
  other.present_cells(random_cells(4));
  other.restore();
  EXPECT_TRUE(console.writes.empty());
}

TEST_F(VtPresenter, AFailedWriteStopsTheFramesButNotTheGiveBack) {
  VtConsolePresenter presenter(monotonic_clock(), stand_in_api);
  ASSERT_TRUE(presenter.attach(fake_output()));
  // Attach leaves the mode as it found it, so this is still the user's mode.
  const DWORD user_mode = console.mode;
  presenter.console_setup();
  presenter.present_cells(random_cells(5));
  console.fail_writes = true;
  presenter.present_cells(random_cells(6));
  EXPECT_TRUE(presenter.failed());
  console.fail_writes = false;
  const size_t writes = console.writes.size();
  presenter.present_cells(random_cells(7));
  EXPECT_EQ(console.writes.size(), writes);
  presenter.restore();
  // The whole give-back is one write, made although the presenter has already failed. Fed after
  // the half frame, it alone must end the synchronized mark and bring back the screen and cursor.
  ASSERT_EQ(console.writes.size(), writes + 1);
  TerminalModel model(cell_columns, cell_rows, ModelAbilities{.synchronized_output = true});
  model.feed(all_written());
  EXPECT_FALSE(model.alternate_screen);
  EXPECT_TRUE(model.cursor_visible);
  EXPECT_FALSE(model.synchronized) << "a frame cut short leaves no mark open";
  EXPECT_EQ(console.mode, user_mode);
}

TEST(ConsoleChoice, OnlyTheExactNamesChooseAPresenter) {
  // These two stop the test on a null result, because the lines below dereference it.
  ASSERT_NE(console_kind_named("buffer"), nullptr);
  ASSERT_NE(console_kind_named("vt"), nullptr);
  EXPECT_EQ(*console_kind_named("buffer"), ConsoleKind::buffer);
  EXPECT_EQ(*console_kind_named("vt"), ConsoleKind::vt);
  // Other case, a longer name and spaces on either side are all refused: nothing is trimmed or
  // matched by prefix.
  for (const char* other : {"", "VT", "Buffer", "vt100", " vt", "buffer "})
    EXPECT_EQ(console_kind_named(other), nullptr) << "'" << other << "'";
  EXPECT_EQ(console_kind_named(nullptr), nullptr);
}

}  // namespace
