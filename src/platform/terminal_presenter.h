// The console of the show in a text terminal: its own screen (the alternate
// screen), the picture centred or clipped to the terminal's size, titles
// through the window-title sequence, one write per frame.
#pragma once

#include <string>
#include <string_view>

#include "host/console.h"
#include "host/frame_loop.h"
#include "platform/terminal_encoder.h"

class TerminalPresenter final : public ConsolePresenter {
 public:
  TerminalPresenter(int fd, ColourMode mode, TickClock& clock);

  void console_setup() override;
  bool console_set_title(const char* text) override;
  void console_present() override;

  // Alt-Enter: asks the terminal to toggle full screen with the next frame.
  void request_full_screen_toggle() { full_screen_toggle_pending_ = true; }
  // True once a write failed for good (the terminal went away); nothing more
  // is written then and the show should end.
  bool failed() const { return failed_; }
  // The terminal as it was: colours, autowrap, cursor, main screen, title.
  // Does nothing before console_setup or when called again.
  void restore();

  size_t last_frame_bytes() const { return frame_.size(); }

 private:
  bool write_all(std::string_view bytes);
  void lay_out();

  int fd_;
  TickClock& clock_;
  TerminalEncoder encoder_;
  std::string frame_;  // reused: no allocation per frame once it has grown
  bool set_up_ = false;
  bool laid_out_ = false;
  bool failed_ = false;
  bool full_screen_toggle_pending_ = false;
};

// The terminal's size in cells, or 80 x 50 when it cannot be asked.
void terminal_size(int fd, int& columns, int& rows);
