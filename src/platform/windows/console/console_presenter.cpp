#include "platform/windows/console/console_presenter.h"

#include <cstring>
#include <system_error>

#include "platform/shared/cp437.h"
#include "platform/shared/terminal_colours.h"

void cells_to_records(const CellBuffer& cells, CHAR_INFO* records) {
  for (int i = 0; i < cell_count; ++i) {
    const uint16_t cell = cells.cells[i];
    records[i].Char.UnicodeChar = static_cast<WCHAR>(cp437_code_points[cell & 0xFF]);
    records[i].Attributes = static_cast<WORD>(cell >> 8);
  }
}

void show_colour_table(COLORREF table[16]) {
  Rgb colours[16];
  console_colours(colours);
  for (int i = 0; i < 16; ++i) table[i] = RGB(colours[i].r, colours[i].g, colours[i].b);
}

bool WindowsConsolePresenter::open() {
  // CONOUT$ is the active screen buffer even when standard output is
  // redirected to a file.
  user_buffer_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (user_buffer_ == INVALID_HANDLE_VALUE || !GetConsoleMode(user_buffer_, &mode)) {
    if (user_buffer_ != INVALID_HANDLE_VALUE) CloseHandle(user_buffer_);
    user_buffer_ = INVALID_HANDLE_VALUE;
    return false;
  }
  return true;
}

void WindowsConsolePresenter::console_setup() {
  if (set_up_ || user_buffer_ == INVALID_HANDLE_VALUE) return;
  title_saved_ = GetConsoleTitleW(title_, static_cast<DWORD>(sizeof title_ / sizeof title_[0])) > 0 ||
                 GetLastError() == ERROR_SUCCESS;
  show_buffer_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (show_buffer_ == INVALID_HANDLE_VALUE) return;
  set_up_ = true;

  // Size and colours before the buffer is shown, so the user never sees it
  // in the console's own scheme. The window may not shrink below its size,
  // nor the buffer below the window: the window first to one cell, then the
  // buffer, then the window.
  const SMALL_RECT one_cell{0, 0, 0, 0};
  const SMALL_RECT whole{0, 0, cell_columns - 1, cell_rows - 1};
  SetConsoleWindowInfo(show_buffer_, TRUE, &one_cell);
  SetConsoleScreenBufferSize(show_buffer_, {cell_columns, cell_rows});
  SetConsoleWindowInfo(show_buffer_, TRUE, &whole);
  CONSOLE_SCREEN_BUFFER_INFOEX info{};
  info.cbSize = sizeof info;
  if (GetConsoleScreenBufferInfoEx(show_buffer_, &info)) {
    info.wAttributes = 0x07;
    show_colour_table(info.ColorTable);
    SetConsoleScreenBufferInfoEx(show_buffer_, &info);
    // Some consoles give the window back a cell smaller on each side the
    // Ex call takes it from; it is set once more.
    SetConsoleWindowInfo(show_buffer_, TRUE, &whole);
  }
  // No processed output and no wrapping.
  SetConsoleMode(show_buffer_, 0);
  const CONSOLE_CURSOR_INFO hidden{1, FALSE};
  SetConsoleCursorInfo(show_buffer_, &hidden);
  SetConsoleActiveScreenBuffer(show_buffer_);

  // The random title once served to find the console's window by name;
  // GetConsoleWindow names it directly. The title is still built from the
  // seeded generator and shown, so the random sequence the rest of the show
  // sees is the same on every platform.
  char random_title[81];
  build_random_title(random_title, clock_.tick_ms());
  console_set_title(random_title);
  console_set_title(startup_title);
}

bool WindowsConsolePresenter::console_set_title(const char* text) {
  return SetConsoleTitleA(text) != 0;
}

void WindowsConsolePresenter::present_cells(const CellBuffer& cells) {
  if (!set_up_) return;
  // Something else may have shown the cursor since the last frame.
  const CONSOLE_CURSOR_INFO hidden{1, FALSE};
  SetConsoleCursorInfo(show_buffer_, &hidden);
  if (have_last_ && std::memcmp(last_, cells.cells, sizeof last_) == 0) return;
  cells_to_records(cells, records_);
  SMALL_RECT region{0, 0, cell_columns - 1, cell_rows - 1};
  if (WriteConsoleOutputW(show_buffer_, records_, {cell_columns, cell_rows}, {0, 0}, &region)) {
    std::memcpy(last_, cells.cells, sizeof last_);
    have_last_ = true;
    // A console host may make its window only when first asked for it, and
    // answer nothing else meanwhile (Wine's takes some 15 ms), so the window
    // is found and maximised once the first frame is out, beside the next
    // ones; restore() waits for that.
    if (++frames_written_ == 1) {
      try {
        window_work_ = std::thread([this] { window_.maximise(); });
      } catch (const std::system_error&) {
        window_.maximise();
      }
    }
  }
}

void WindowsConsolePresenter::restore() {
  if (window_work_.joinable()) window_work_.join();
  if (set_up_) {
    set_up_ = false;
    SetConsoleActiveScreenBuffer(user_buffer_);
    CloseHandle(show_buffer_);
    show_buffer_ = INVALID_HANDLE_VALUE;
    if (title_saved_) SetConsoleTitleW(title_);
    window_.put_back();
    have_last_ = false;
  }
  if (user_buffer_ != INVALID_HANDLE_VALUE) {
    CloseHandle(user_buffer_);
    user_buffer_ = INVALID_HANDLE_VALUE;
  }
}
