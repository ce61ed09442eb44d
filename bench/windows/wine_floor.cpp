// The floor under the Windows build's start-up under Wine: a console program
// that makes the same console calls as the show's set-up and writes one
// whole frame of blocks the moment it starts, and computes nothing.
// first_frame_wine.py times it beside the show.
#include <windows.h>

int main() {
  HANDLE buffer = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            CONSOLE_TEXTMODE_BUFFER, nullptr);
  const SMALL_RECT one_cell{0, 0, 0, 0}, whole{0, 0, 79, 49};
  SetConsoleWindowInfo(buffer, TRUE, &one_cell);
  SetConsoleScreenBufferSize(buffer, {80, 50});
  SetConsoleWindowInfo(buffer, TRUE, &whole);
  CONSOLE_SCREEN_BUFFER_INFOEX info{};
  info.cbSize = sizeof info;
  if (GetConsoleScreenBufferInfoEx(buffer, &info)) SetConsoleScreenBufferInfoEx(buffer, &info);
  SetConsoleMode(buffer, 0);
  const CONSOLE_CURSOR_INFO hidden{1, FALSE};
  SetConsoleCursorInfo(buffer, &hidden);
  SetConsoleActiveScreenBuffer(buffer);
  SetConsoleTitleA("floor");
  SetConsoleTitleA("floor");
  static CHAR_INFO cells[4000];
  for (CHAR_INFO& c : cells) c = {{0x2588}, 0x07};
  SMALL_RECT region = whole;
  WriteConsoleOutputW(buffer, cells, {80, 50}, {0, 0}, &region);
  Sleep(2000);
  return 0;
}
