// The keyboard: the console's input buffer, looked at without waiting.
// Ctrl-C and Ctrl-Break stay control events (control_events.h), not keys.
#pragma once

#include <windows.h>

// Whether an input record is a key that ends the show: a key going down
// that is not a modifier on its own and not Alt-Enter (which the console
// keeps for full screen). Releases, the mouse, focus and size changes are
// not keys: the Enter that started the program is released after it began.
bool record_ends_show(const INPUT_RECORD& record);

class ConsoleKeyboard {
 public:
  // The console's input on `input`: events for keys only, no quick-edit
  // selection (a click would freeze the picture), Ctrl-C as a control
  // event. False when `input` is not a console.
  bool open(HANDLE input);
  // The input modes as they were, with everything typed thrown away so no
  // key lands at the shell's prompt.
  void restore();
  // True once a key has been pressed; records that are no keys are taken
  // out of the buffer, a key is left in it.
  bool key_pressed();
  HANDLE handle() const { return input_; }

 private:
  HANDLE input_ = nullptr;
  DWORD saved_mode_ = 0;
  bool open_ = false;
  bool pressed_ = false;
};
