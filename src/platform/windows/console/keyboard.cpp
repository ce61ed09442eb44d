/*
 * Decides from the console's input records whether the show ends. open() saves the input mode and
 * sets its own, key_pressed() works through the waiting records with record_ends_show(), and
 * restore() empties the buffer and puts the mode back. A key once seen is remembered, so later
 * calls return true without asking the console.
 */
#include "platform/windows/console/keyboard.h"

bool record_ends_show(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT) return false;
  const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  if (!key.bKeyDown) return false;
  switch (key.wVirtualKeyCode) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_LSHIFT: case VK_RSHIFT:
    case VK_LCONTROL: case VK_RCONTROL: case VK_LMENU: case VK_RMENU: case VK_CAPITAL:
    case VK_NUMLOCK: case VK_SCROLL: case VK_LWIN: case VK_RWIN:
      return false;
    default:
      break;
  }
  const DWORD alt = LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED;
  if (key.wVirtualKeyCode == VK_RETURN && (key.dwControlKeyState & alt) != 0) return false;
  return true;
}

bool ConsoleKeyboard::open(HANDLE input) {
  DWORD mode = 0;
  // GetConsoleMode fails for a file or a pipe, so redirected input is turned down here and open_
  // stays false.
  if (input == nullptr || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) return false;
  input_ = input;
  saved_mode_ = mode;
  open_ = true;
  // ENABLE_EXTENDED_FLAGS without ENABLE_QUICK_EDIT_MODE turns the selection
  // off; without ENABLE_LINE_INPUT and ENABLE_ECHO_INPUT nothing typed shows.
  SetConsoleMode(input_, ENABLE_PROCESSED_INPUT | ENABLE_EXTENDED_FLAGS);
  return true;
}

void ConsoleKeyboard::restore() {
  if (!open_) return;
  FlushConsoleInputBuffer(input_);
  SetConsoleMode(input_, saved_mode_);
  open_ = false;
}

bool ConsoleKeyboard::key_pressed() {
  if (pressed_) return true;
  if (!open_) return false;
  for (;;) {
    INPUT_RECORD record{};
    DWORD count = 0;
    if (!PeekConsoleInputW(input_, &record, 1, &count) || count == 0) return false;
    if (record_ends_show(record)) return pressed_ = true;
    // Left in the buffer, this record would be peeked at again for ever.
    ReadConsoleInputW(input_, &record, 1, &count);
  }
}
