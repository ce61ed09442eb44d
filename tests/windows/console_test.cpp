// The Windows console presenter and keyboard: the keys that end the show,
// the cells as console records, and a real console (Wine's, or the one the
// test runs in) taken over and given back as it was.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include <windows.h>

#include "picture/canvas.h"
#include "platform/shared/monotonic_clock.h"
#include "platform/shared/terminal_colours.h"
#include "platform/windows/console/console_host.h"
#include "platform/shared/stop_request.h"
#include "platform/windows/console/console_presenter.h"
#include "platform/windows/console/control_events.h"
#include "platform/windows/console/keyboard.h"
#include "platform/windows/console/vt_presenter.h"

namespace {

INPUT_RECORD key(bool down, WORD virtual_key, wchar_t character, DWORD control = 0) {
  INPUT_RECORD r{};
  r.EventType = KEY_EVENT;
  r.Event.KeyEvent.bKeyDown = down;
  r.Event.KeyEvent.wRepeatCount = 1;
  r.Event.KeyEvent.wVirtualKeyCode = virtual_key;
  r.Event.KeyEvent.uChar.UnicodeChar = character;
  r.Event.KeyEvent.dwControlKeyState = control;
  return r;
}

TEST(ConsoleKeys, OnlyARealKeyGoingDownEndsTheShow) {
  struct Case {
    const char* what;
    INPUT_RECORD record;
    bool ends;
  };
  INPUT_RECORD mouse{};
  mouse.EventType = MOUSE_EVENT;
  INPUT_RECORD focus{};
  focus.EventType = FOCUS_EVENT;
  INPUT_RECORD resize{};
  resize.EventType = WINDOW_BUFFER_SIZE_EVENT;
  const Case cases[] = {
      {"a letter", key(true, 'A', L'a'), true},
      {"space", key(true, VK_SPACE, L' '), true},
      {"escape", key(true, VK_ESCAPE, 27), true},
      {"an arrow (no character)", key(true, VK_UP, 0), true},
      {"enter", key(true, VK_RETURN, L'\r'), true},
      {"the release of the Enter that started it", key(false, VK_RETURN, L'\r'), false},
      {"shift alone", key(true, VK_SHIFT, 0, SHIFT_PRESSED), false},
      {"ctrl alone", key(true, VK_CONTROL, 0, LEFT_CTRL_PRESSED), false},
      {"alt alone", key(true, VK_MENU, 0, LEFT_ALT_PRESSED), false},
      {"caps lock", key(true, VK_CAPITAL, 0), false},
      {"the Windows key", key(true, VK_LWIN, 0), false},
      {"Alt-Enter (full screen)", key(true, VK_RETURN, L'\r', LEFT_ALT_PRESSED), false},
      {"Ctrl-Enter", key(true, VK_RETURN, L'\n', LEFT_CTRL_PRESSED), true},
      {"the mouse", mouse, false},
      {"focus", focus, false},
      {"a size change", resize, false},
  };
  for (const Case& c : cases) EXPECT_EQ(record_ends_show(c.record), c.ends) << c.what;
}

TEST(ConsoleRecords, CellsBecomeGlyphsAndAttributes) {
  CellBuffer cells{};
  cells.cells[0] = 219 | 0x1F << 8;  // full block, bright white on blue
  cells.cells[1] = 'A' | 0x07 << 8;  // "A" in light grey on black
  cells.cells[2] = 176 | 0x4E << 8;  // light shade, yellow on red
  cells.cells[cell_count - 1] = 1 | 0xF0 << 8;
  static CHAR_INFO records[cell_count];
  cells_to_records(cells, records);
  EXPECT_EQ(records[0].Char.UnicodeChar, 0x2588);
  EXPECT_EQ(records[0].Attributes, 0x1F);
  EXPECT_EQ(records[1].Char.UnicodeChar, L'A');
  EXPECT_EQ(records[1].Attributes, 0x07);
  EXPECT_EQ(records[2].Char.UnicodeChar, 0x2591);
  EXPECT_EQ(records[2].Attributes, 0x4E);
  EXPECT_EQ(records[cell_count - 1].Char.UnicodeChar, 0x263A);
  EXPECT_EQ(records[cell_count - 1].Attributes, 0xF0);
  // Code 0 (every cell of an empty buffer) is a blank in black on black.
  EXPECT_EQ(records[3].Char.UnicodeChar, L' ');
  EXPECT_EQ(records[3].Attributes, 0);
}

TEST(ConsoleColours, TheTableIsTheShowsPaletteInConsoleOrder) {
  Rgb colours[16];
  console_colours(colours);
  COLORREF table[16];
  show_colour_table(table);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(GetRValue(table[i]), colours[i].r) << i;
    EXPECT_EQ(GetGValue(table[i]), colours[i].g) << i;
    EXPECT_EQ(GetBValue(table[i]), colours[i].b) << i;
  }
  // Blue is bit 0 of a console colour, red bit 2.
  EXPECT_GT(GetBValue(table[1]), GetRValue(table[1]));
  EXPECT_GT(GetRValue(table[4]), GetBValue(table[4]));
}

TEST(FramePace, KeepsThePeriodAndNeverCatchesUpAfterASlowFrame) {
  FramePace pace(50);  // 20 ms
  EXPECT_EQ(pace.wait_after_frame(1000000), 20000);
  EXPECT_EQ(pace.wait_after_frame(1025000), 15000);  // a 5 ms frame after the wait
  EXPECT_EQ(pace.wait_after_frame(1100000), 0);      // late: no burst after
  EXPECT_EQ(pace.wait_after_frame(1100000), 20000);
  FramePace unpaced(0);
  EXPECT_EQ(unpaced.wait_after_frame(5), 0);
}

std::wstring title_now() {
  wchar_t title[1024] = {};
  GetConsoleTitleW(title, 1024);
  return title;
}

// The console the process's CONOUT$ names: whichever buffer is active.
HANDLE active_buffer() {
  return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

bool console_keeps_colour_table() {
  HANDLE probe = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           CONSOLE_TEXTMODE_BUFFER, nullptr);
  CONSOLE_SCREEN_BUFFER_INFOEX info{};
  info.cbSize = sizeof info;
  bool kept = false;
  if (GetConsoleScreenBufferInfoEx(probe, &info)) {
    info.ColorTable[5] = 0x123456;
    SetConsoleScreenBufferInfoEx(probe, &info);
    info.ColorTable[5] = 0;
    kept = GetConsoleScreenBufferInfoEx(probe, &info) && info.ColorTable[5] == 0x123456;
  }
  CloseHandle(probe);
  return kept;
}

// Whether the console acts on terminal sequences (Wine's takes the mode but
// writes the sequences as text): a cursor move on a buffer of its own.
bool console_reads_sequences() {
  HANDLE probe = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           CONSOLE_TEXTMODE_BUFFER, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  DWORD written = 0;
  const bool reads = SetConsoleMode(probe, vt_output_mode) && WriteConsoleW(probe, L"\x1b[2;3H", 6, &written, nullptr) &&
                     GetConsoleScreenBufferInfo(probe, &info) && info.dwCursorPosition.X == 2 &&
                     info.dwCursorPosition.Y == 1;
  CloseHandle(probe);
  return reads;
}

// A console of its own when the test has none (ctest's output is a pipe).
class RealConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    HANDLE probe = active_buffer();
    if (probe == INVALID_HANDLE_VALUE) {
      if (!AllocConsole()) GTEST_SKIP() << "no console can be made here";
    } else {
      CloseHandle(probe);
    }
  }
};

TEST_F(RealConsole, TheShowsBufferIsTakenOverAndTheUsersGivenBackAsItWas) {
  // The user's buffer: some text, a cursor place, a title.
  HANDLE user = active_buffer();
  ASSERT_NE(user, INVALID_HANDLE_VALUE);
  const wchar_t text[] = L"C:\\> qelv4";
  DWORD written = 0;
  ASSERT_TRUE(WriteConsoleOutputCharacterW(user, text, 10, {0, 0}, &written));
  SetConsoleCursorPosition(user, {10, 0});
  SetConsoleTitleW(L"the user's title");
  CONSOLE_SCREEN_BUFFER_INFOEX before{};
  before.cbSize = sizeof before;
  ASSERT_TRUE(GetConsoleScreenBufferInfoEx(user, &before));
  HWND window = GetConsoleWindow();
  WINDOWPLACEMENT placed{};
  placed.length = sizeof placed;
  const bool have_placement = window != nullptr && GetWindowPlacement(window, &placed);

  WindowsConsolePresenter presenter(monotonic_clock());
  ASSERT_TRUE(presenter.open());
  presenter.console_setup();
  ASSERT_NE(presenter.show_buffer(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(title_now(), L"Dorwin4 console window - press alt-enter for fullscreen");

  // The active buffer is the show's: 80 x 50, the show's colours.
  HANDLE active = active_buffer();
  CONSOLE_SCREEN_BUFFER_INFOEX shown{};
  shown.cbSize = sizeof shown;
  ASSERT_TRUE(GetConsoleScreenBufferInfoEx(active, &shown));
  CloseHandle(active);
  EXPECT_EQ(shown.dwSize.X, cell_columns);
  EXPECT_EQ(shown.dwSize.Y, cell_rows);
  // Wine's console keeps no colour table (the terminal's 16 colours show);
  // a console that keeps one has the show's.
  if (console_keeps_colour_table()) {
    COLORREF table[16];
    show_colour_table(table);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(shown.ColorTable[i], table[i]) << i;
  }

  // A frame reads back as written, with the cursor hidden.
  CellBuffer cells{};
  for (int i = 0; i < cell_count; ++i) cells.cells[i] = static_cast<uint16_t>((i * 7) & 0xFF) | ((i * 13) & 0xFF) << 8;
  presenter.present_cells(cells);
  presenter.present_cells(cells);  // unchanged: not written again
  EXPECT_EQ(presenter.frames_written(), 1);
  static CHAR_INFO back[cell_count], expected[cell_count];
  SMALL_RECT region{0, 0, cell_columns - 1, cell_rows - 1};
  ASSERT_TRUE(ReadConsoleOutputW(presenter.show_buffer(), back, {cell_columns, cell_rows}, {0, 0}, &region));
  cells_to_records(cells, expected);
  int differing = 0;
  for (int i = 0; i < cell_count; ++i)
    differing += back[i].Char.UnicodeChar != expected[i].Char.UnicodeChar || back[i].Attributes != expected[i].Attributes;
  EXPECT_EQ(differing, 0);
  CONSOLE_CURSOR_INFO cursor{};
  ASSERT_TRUE(GetConsoleCursorInfo(presenter.show_buffer(), &cursor));
  EXPECT_FALSE(cursor.bVisible);

  presenter.restore();
  presenter.restore();  // a second time does nothing
  EXPECT_EQ(title_now(), L"the user's title");
  HANDLE again = active_buffer();
  CONSOLE_SCREEN_BUFFER_INFOEX after{};
  after.cbSize = sizeof after;
  ASSERT_TRUE(GetConsoleScreenBufferInfoEx(again, &after));
  EXPECT_EQ(after.dwSize.X, before.dwSize.X);
  EXPECT_EQ(after.dwSize.Y, before.dwSize.Y);
  EXPECT_EQ(after.dwCursorPosition.X, 10);
  EXPECT_EQ(after.dwCursorPosition.Y, 0);
  EXPECT_EQ(std::memcmp(after.ColorTable, before.ColorTable, sizeof after.ColorTable), 0);
  wchar_t read_back[11] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadConsoleOutputCharacterW(again, read_back, 10, {0, 0}, &read));
  EXPECT_EQ(std::wstring(read_back, read), std::wstring(text));
  // The window, maximised beside the first frame, is as it was.
  WINDOWPLACEMENT placed_after{};
  placed_after.length = sizeof placed_after;
  if (have_placement) {
    ASSERT_TRUE(GetWindowPlacement(window, &placed_after));
    EXPECT_EQ(placed_after.showCmd, placed.showCmd);
    EXPECT_TRUE(EqualRect(&placed_after.rcNormalPosition, &placed.rcNormalPosition));
  }
  CloseHandle(again);
  CloseHandle(user);
}

// The presenter of terminal sequences takes the console's output mode for
// the show and gives it back with the title and the cursor; where the
// console acts on the sequences, the user's text comes back with the main
// screen.
TEST_F(RealConsole, TheSequencesPresenterGivesTheModeTitleAndCursorBack) {
  HANDLE user = active_buffer();
  ASSERT_NE(user, INVALID_HANDLE_VALUE);
  const wchar_t text[] = L"C:\\> qelv4";
  DWORD written = 0;
  ASSERT_TRUE(WriteConsoleOutputCharacterW(user, text, 10, {0, 0}, &written));
  SetConsoleTitleW(L"the user's title");
  DWORD mode_before = 0;
  ASSERT_TRUE(GetConsoleMode(user, &mode_before));
  const CONSOLE_CURSOR_INFO cursor_before{40, TRUE};
  SetConsoleCursorInfo(user, &cursor_before);

  VtConsolePresenter presenter(monotonic_clock());
  if (!presenter.open()) GTEST_SKIP() << "this console does not take terminal sequences";
  DWORD mode = 0;
  GetConsoleMode(user, &mode);
  EXPECT_EQ(mode, mode_before) << "opening alone changes nothing";
  presenter.console_setup();
  GetConsoleMode(user, &mode);
  EXPECT_EQ(mode, vt_output_mode);
  EXPECT_EQ(title_now(), L"Dorwin4 console window - press alt-enter for fullscreen");
  CellBuffer cells{};
  for (int i = 0; i < cell_count; ++i) cells.cells[i] = static_cast<uint16_t>((i * 7) & 0xFF) | ((i * 13) & 0xFF) << 8;
  presenter.present_cells(cells);
  EXPECT_EQ(presenter.frames_written(), 1);
  EXPECT_FALSE(presenter.failed());

  presenter.restore();
  presenter.restore();
  GetConsoleMode(user, &mode);
  EXPECT_EQ(mode, mode_before);
  EXPECT_EQ(title_now(), L"the user's title");
  CONSOLE_CURSOR_INFO cursor{};
  ASSERT_TRUE(GetConsoleCursorInfo(user, &cursor));
  EXPECT_TRUE(cursor.bVisible);
  EXPECT_EQ(cursor.dwSize, 40u);
  if (console_reads_sequences()) {
    wchar_t read_back[11] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(user, read_back, 10, {0, 0}, &read));
    EXPECT_EQ(std::wstring(read_back, read), std::wstring(text));
  }
  CloseHandle(user);
}

TEST_F(RealConsole, KeysWaitInTheBufferAndAreThrownAwayAtTheEnd) {
  HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(input, INVALID_HANDLE_VALUE);
  DWORD mode_before = 0;
  ASSERT_TRUE(GetConsoleMode(input, &mode_before));
  FlushConsoleInputBuffer(input);
  ConsoleKeyboard keyboard;
  ASSERT_TRUE(keyboard.open(input));
  EXPECT_FALSE(keyboard.key_pressed());
  const INPUT_RECORD typed[] = {key(false, VK_RETURN, L'\r'), key(true, VK_SHIFT, 0, SHIFT_PRESSED),
                                key(true, 'Q', L'Q', SHIFT_PRESSED)};
  DWORD count = 0;
  ASSERT_TRUE(WriteConsoleInputW(input, typed, 3, &count));
  EXPECT_TRUE(keyboard.key_pressed());
  EXPECT_TRUE(keyboard.key_pressed());  // not consumed
  // The key itself is first in the buffer: what was no key before it is gone.
  INPUT_RECORD first{};
  ASSERT_TRUE(PeekConsoleInputW(input, &first, 1, &count));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(first.EventType, KEY_EVENT);
  EXPECT_EQ(first.Event.KeyEvent.wVirtualKeyCode, 'Q');
  keyboard.restore();
  // No key is left for the shell's prompt (the console may still add events
  // of its own, such as the size change of the buffer switch).
  INPUT_RECORD left[64];
  ASSERT_TRUE(PeekConsoleInputW(input, left, 64, &count));
  int keys_left = 0;
  for (DWORD i = 0; i < count; ++i) keys_left += left[i].EventType == KEY_EVENT;
  EXPECT_EQ(keys_left, 0);
  DWORD mode_after = 0;
  GetConsoleMode(input, &mode_after);
  EXPECT_EQ(mode_after, mode_before);
  CloseHandle(input);
}

// Ctrl-C and Ctrl-Break reach the show as control events, noted for the
// frame loop; the exit status is built from which one it was.
TEST_F(RealConsole, CtrlCAndCtrlBreakAreNotedAsStopRequests) {
  const struct {
    DWORD event;
    int signal;
  } cases[] = {{CTRL_C_EVENT, SIGINT}, {CTRL_BREAK_EVENT, SIGBREAK}};
  for (const auto& c : cases) {
    clear_control_event();
    install_signal_handlers();
    // Wine's console sends events to the process's own group only.
    if (!GenerateConsoleCtrlEvent(c.event, 0) && !GenerateConsoleCtrlEvent(c.event, GetCurrentProcessId()))
      GTEST_SKIP() << "this console sends no control events on request";
    for (int i = 0; i < 200 && !stop_signal_received(); ++i) Sleep(5);
    EXPECT_TRUE(stop_signal_received()) << c.event;
    EXPECT_EQ(control_event(), c.event);
    EXPECT_EQ(stop_signal(), c.signal);
    console_given_back();
    restore_signal_handlers();
  }
  clear_control_event();
  EXPECT_FALSE(stop_signal_received());
  EXPECT_EQ(stop_signal(), 0);
}

}  // namespace
