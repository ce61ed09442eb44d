// The console's window, maximised for the show (a console's usual window,
// 120 x 30, would show only the middle 30 rows of the picture) and put back
// as it was at the give-back.
#pragma once

#include <windows.h>

class ConsoleWindow {
 public:
  // Finds the console's window, notes its placement and maximises it.
  void maximise();
  // The placement noted; safe when nothing was maximised.
  void put_back();

 private:
  HWND window_ = nullptr;
  WINDOWPLACEMENT placement_{};
  bool placement_saved_ = false;
};
