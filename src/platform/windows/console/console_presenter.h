// The show's picture in the Windows console: a screen buffer of its own,
// 80 x 50 cells, made the active one, with the show's 16 colours in its
// colour table (the user's buffer keeps its own), and every changed frame
// written whole with WriteConsoleOutputW. restore() makes the user's buffer
// active again, as it was: its contents, cursor, colours, title and window.
#pragma once

#include <cstdint>
#include <thread>

#include <windows.h>

#include "host/frame_loop.h"
#include "platform/windows/console/console_window.h"
#include "platform/windows/console/windows_presenter.h"

// One frame's cells as console records: the code page 437 character as its
// Unicode glyph (code 0 as a space), the attribute byte as it is.
void cells_to_records(const CellBuffer& cells, CHAR_INFO* records);

// The show's 16 colours as a console colour table (0x00bbggrr).
void show_colour_table(COLORREF table[16]);

class WindowsConsolePresenter final : public WindowsPresenter {
 public:
  explicit WindowsConsolePresenter(TickClock& clock) : clock_(clock) {}
  ~WindowsConsolePresenter() override { restore(); }

  // Finds the console's active screen buffer; false when the process has
  // no console.
  bool open() override;

  void console_setup() override;
  bool console_set_title(const char* text) override;
  void present_cells(const CellBuffer& cells) override;

  // Gives the console back; safe to call more than once, and before setup.
  void restore() override;

  HANDLE show_buffer() const { return show_buffer_; }
  HANDLE user_buffer() const { return user_buffer_; }
  // Frames written to the console (an unchanged frame is not written).
  int frames_written() const { return frames_written_; }

 private:
  TickClock& clock_;
  HANDLE user_buffer_ = INVALID_HANDLE_VALUE;
  HANDLE show_buffer_ = INVALID_HANDLE_VALUE;
  ConsoleWindow window_;
  std::thread window_work_;  // window_.maximise(), from the first frame until restore
  wchar_t title_[1024] = {};
  bool title_saved_ = false;
  bool set_up_ = false;
  bool have_last_ = false;
  uint16_t last_[cell_count] = {};
  CHAR_INFO records_[cell_count] = {};
  int frames_written_ = 0;
};
