#include "platform/terminal_presenter.h"

#include <cerrno>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "picture/canvas.h"
#include "platform/escape_codes.h"
#include "platform/signals.h"

namespace {

Rgb* colours_for_encoder() {
  static Rgb colours[16];
  console_colours(colours);
  return colours;
}

}  // namespace

void terminal_size(int fd, int& columns, int& rows) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns = size.ws_col;
    rows = size.ws_row;
  } else {
    columns = cell_columns;
    rows = cell_rows;
  }
}

TerminalPresenter::TerminalPresenter(int fd, ColourMode mode, TickClock& clock)
    : fd_(fd), clock_(clock), encoder_(mode, colours_for_encoder()) {
  frame_.reserve(64 * 1024);
}

bool TerminalPresenter::write_all(std::string_view bytes) {
  if (failed_) return false;
  while (!bytes.empty()) {
    const ssize_t written = write(fd_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) {
      // A stop signal ends the show; do not wait on a terminal that has
      // stopped reading. The rest of the frame is dropped.
      if (stop_signal_received()) return false;
      continue;
    }
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Someone else made the terminal non-blocking: wait until it drains.
      pollfd ready{fd_, POLLOUT, 0};
      poll(&ready, 1, 100);
      continue;
    }
    // EIO, EPIPE and the like: the terminal went away.
    failed_ = true;
    return false;
  }
  return true;
}

void TerminalPresenter::console_setup() {
  std::string out;
  out += escape::title_save;
  out += escape::alternate_screen_on;
  out += escape::resize_to_80x50;
  out += escape::autowrap_off;
  out += escape::cursor_hide;
  write_all(out);
  set_up_ = true;

  // The random title once served to find the console's own window by name.
  // A terminal needs no look-up: the window is the one this process writes
  // to. The title is still built from the seeded generator and shown, so the
  // random sequence the rest of the show sees is unchanged.
  char random_title[81];
  build_random_title(random_title, clock_.tick_ms());
  console_set_title(random_title);
  console_set_title(startup_title);
  write_all(escape::maximise_window);
}

bool TerminalPresenter::console_set_title(const char* text) {
  std::string out(escape::title_begin);
  // A control character would end the title sequence early.
  for (const char* c = text; *c; ++c) {
    const unsigned char byte = static_cast<unsigned char>(*c);
    if (byte >= 0x20 && byte != 0x7F) out += *c;
  }
  out += escape::title_end;
  return write_all(out);
}

void TerminalPresenter::lay_out() {
  int columns, rows;
  terminal_size(fd_, columns, rows);
  encoder_.set_terminal_size(columns, rows);
  // The clear goes out on its own, never inside a frame.
  std::string clear;
  encoder_.append_clear(clear);
  write_all(clear);
  laid_out_ = true;
}

void TerminalPresenter::console_present() {
  if (failed_) return;
  if (take_resize_signal() || !laid_out_) lay_out();
  frame_.clear();
  if (full_screen_toggle_pending_) {
    frame_ += escape::toggle_full_screen;
    full_screen_toggle_pending_ = false;
  }
  encoder_.append_frame(cell_buffer, frame_);
  write_all(frame_);
}

void TerminalPresenter::restore() {
  if (!set_up_) return;
  set_up_ = false;
  failed_ = false;  // try even after a failed write: the terminal may still listen
  std::string out;
  out += escape::synchronized_end;
  out += escape::sgr_reset;
  out += escape::autowrap_on;
  out += escape::cursor_show;
  out += escape::alternate_screen_off;
  out += escape::title_restore;
  write_all(out);
  tcdrain(fd_);
}
