// What the Windows host needs of a presenter beyond the frame loop's port:
// to find the console before the show and to give it back at every way
// out. Two presenters have it: the screen buffer of the show's own
// (console_presenter.h) and the console's terminal sequences
// (vt_presenter.h); console_choice.h picks one.
#pragma once

#include "host/console.h"

class WindowsPresenter : public ConsolePresenter {
 public:
  // False when the process has no console this presenter can draw in.
  virtual bool open() = 0;
  // Gives the console back as it was; safe to call more than once, and
  // before console_setup.
  virtual void restore() = 0;
};
