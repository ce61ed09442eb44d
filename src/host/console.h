// The show's display: a screen of 80 x 50 text cells with a title. The frame
// loop and the start-up reach it only through this interface, so the same
// logic runs in a terminal, offline and in tests.
#pragma once

#include <cstdint>

#include "picture/canvas.h"

class ConsolePresenter {
 public:
  // Prepares the screen: a fresh screen of its own, 80 x 50 cells, the
  // start-up title "Dorwin4 console window - press alt-enter for fullscreen".
  virtual void console_setup() = 0;
  // Sets the window title; callers ignore the result.
  virtual bool console_set_title(const char* text) = 0;
  // Shows the whole global cell_buffer and hides the cursor again.
  void console_present() { present_cells(cell_buffer); }
  // What console_present does, for the cells given: a presenter never reads
  // the global itself, so tests and recordings can hand it any frame.
  virtual void present_cells(const CellBuffer& cells) = 0;
  // How long after present lies the moment the frame stands for, where the
  // console knows (microseconds): the time until it is on the screen, and
  // half the time it stays there; 0 where it does not know.
  virtual int64_t display_delay_us() { return 0; }
  virtual ~ConsolePresenter() = default;
};

// The title console_setup leaves in place until the frame loop sets its own.
inline constexpr const char* startup_title = "Dorwin4 console window - press alt-enter for fullscreen";

// The 80-character title whose only job is to make the show's own window the
// one window with that name. Seeds demo_srand with `tick_ms`; every
// character is 'A' + (demo_rand() & 0x31). `title` receives 81 bytes.
void build_random_title(char* title, unsigned tick_ms);
