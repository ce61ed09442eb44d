#include "platform/posix/terminal/terminal_presenter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "picture/canvas.h"
#include "platform/posix/terminal/signals.h"
#include "platform/shared/escape_codes.h"

namespace {

Rgb* colours_for_encoder() {
  static Rgb colours[16];
  console_colours(colours);
  return colours;
}

// A terminal that takes nothing for this long is given up on, so that a
// hung terminal cannot keep the program from ending.
constexpr int64_t give_up_after_ms = 2000;
// A status request unanswered for this long is taken as lost: the frames go
// on rather than stop for good.
constexpr int64_t report_lost_after_ms = 1000;
// The longest time between two frames that counts as a frame's time on the
// screen, unless the pace is slower than half that: a longer one (a pause, a
// stop, an answer that never came) says nothing of the pace.
constexpr int64_t longest_frame_interval_us = 100000;

int64_t now_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

int64_t now_us() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

// A descriptor of its own for the same terminal, non-blocking, so that a
// frame never waits on a slow terminal. Setting O_NONBLOCK on standard
// output itself would change the open file the shell shares. Falls back to
// a blocking copy.
int open_non_blocking(int fd) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  const int own = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own >= 0) return own;
  return fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

void append_hex2(std::string& out, int value) {
  constexpr char digits[] = "0123456789abcdef";
  out += digits[value >> 4 & 15];
  out += digits[value & 15];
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

TerminalPresenter::TerminalPresenter(int fd, const TerminalFeatures& features, TickClock& clock)
    : fd_(fd), features_(features), clock_(clock), encoder_(features.colour, colours_for_encoder()) {
  const int own = open_non_blocking(fd);
  if (own >= 0) fd_ = own, own_fd_ = true;
  encoder_.set_synchronized(features.synchronized_output);
  frame_.reserve(64 * 1024);
}

TerminalPresenter::~TerminalPresenter() {
  if (own_fd_) close(fd_);
}

// Everything but frames goes out whole, after whatever is left of the last
// frame, waiting for the terminal as long as it takes some of it.
bool TerminalPresenter::write_all(std::string_view bytes) {
  if (failed_) return false;
  const std::string_view unsent = std::string_view(frame_).substr(sent_);
  for (std::string_view rest : {unsent, bytes}) {
    int64_t last_progress = now_ms();
    while (!rest.empty()) {
      const ssize_t written = write(fd_, rest.data(), rest.size());
      if (written > 0) {
        rest.remove_prefix(static_cast<size_t>(written));
        last_progress = now_ms();
        continue;
      }
      if (written < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (now_ms() - last_progress > give_up_after_ms) {
          failed_ = true;
          return false;
        }
        pollfd ready{fd_, POLLOUT, 0};
        poll(&ready, 1, 50);
        continue;
      }
      // EIO, EPIPE and the like: the terminal went away.
      failed_ = gone_ = true;
      return false;
    }
    sent_ = frame_.size();
  }
  return true;
}

// What the terminal takes of the frame now; true once it has all of it.
bool TerminalPresenter::flush_frame() {
  while (sent_ < frame_.size()) {
    const ssize_t written = write(fd_, frame_.data() + sent_, frame_.size() - sent_);
    if (written > 0) {
      sent_ += static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      if (signal_pending()) return false;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return false;
    } else {
      failed_ = gone_ = true;
      return false;
    }
  }
  return true;
}

// The frame's rest, as the terminal takes it, for at most `longest_ms`.
bool TerminalPresenter::finish_frame(int64_t longest_ms) {
  const int64_t until = now_ms() + longest_ms;
  while (!flush_frame()) {
    const int64_t left = until - now_ms();
    if (failed_ || left <= 0 || signal_pending()) return false;
    pollfd ready{fd_, POLLOUT, 0};
    poll(&ready, 1, static_cast<int>(std::min<int64_t>(left, 50)));
  }
  return true;
}

void TerminalPresenter::append_take_over(std::string& out) {
  out += escape::alternate_screen_on;
  out += escape::autowrap_off;
  out += escape::cursor_hide;
  if (features_.colour != ColourMode::standard16 || !features_.set_palette) return;
  // The 16 standard colours are the terminal's theme; make them the show's.
  Rgb colours[16];
  console_colours(colours);
  for (int entry = 0; entry < 16; ++entry) {
    const Rgb& c = colours[ansi_colour_number(entry) | (entry & 8)];
    if (features_.palette == PaletteSequence::linux_console) {
      out += escape::linux_palette_set;
      out += "0123456789abcdef"[entry];
      append_hex2(out, c.r), append_hex2(out, c.g), append_hex2(out, c.b);
    } else {
      out += escape::palette_set_begin;
      out += std::to_string(entry);
      out += escape::palette_set_separator;
      append_hex2(out, c.r), out += '/', append_hex2(out, c.g), out += '/', append_hex2(out, c.b);
      out += escape::palette_set_end;
    }
  }
}

void TerminalPresenter::append_give_back(std::string& out) {
  if (features_.synchronized_output) out += escape::synchronized_end;
  out += escape::sgr_reset;
  if (features_.colour == ColourMode::standard16 && features_.set_palette) {
    if (features_.palette == PaletteSequence::linux_console) {
      out += escape::linux_palette_reset;
    } else {
      // Exactly what the terminal reported: not every terminal puts its own
      // colours back on a reset.
      for (int entry = 0; entry < 16; ++entry) {
        out += escape::palette_set_begin;
        out += std::to_string(entry);
        out += escape::palette_entry_separator;
        out += features_.saved_palette[entry];
        out += escape::palette_set_end;
      }
    }
  }
  out += escape::autowrap_on;
  out += escape::cursor_show;
  if (!features_.alternate_screen) {
    // The picture is on the only screen there is: blank it, so that the
    // shell starts on a clean line in its own colours.
    out += escape::clear_screen;
    out += escape::cursor_home;
  }
  out += escape::alternate_screen_off;
}

void TerminalPresenter::append_resize(std::string& out) {
  if (!features_.may_resize) return;
  out += escape::resize_to_80x50;
  resized_ = true;
}

// Only a window whose size the show's requests changed is sized back, and
// the terminal is given a moment to follow, so that what runs next sees the
// size it will have.
void TerminalPresenter::size_back() {
  if (!resized_ || gone_) return;
  int columns, rows;
  terminal_size(fd_, columns, rows);
  if (columns == columns_before_ && rows == rows_before_) return;
  std::string out;
  out += escape::unmaximise_window;
  out += escape::resize_begin;
  out += std::to_string(rows_before_);
  out += escape::resize_separator;
  out += std::to_string(columns_before_);
  out += escape::resize_end;
  write_all(out);
  tcdrain(fd_);
  constexpr int64_t longest_wait_ms = 200;
  const int64_t until = now_ms() + longest_wait_ms;
  while (now_ms() < until) {
    terminal_size(fd_, columns, rows);
    if (columns == columns_before_ && rows == rows_before_) break;
    const timespec pause{0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

void TerminalPresenter::console_setup() {
  terminal_size(fd_, columns_before_, rows_before_);
  std::string out;
  out += escape::title_save;
  out += escape::alternate_screen_on;
  append_resize(out);
  append_take_over(out);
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
  if (features_.may_resize) write_all(escape::maximise_window);
}

bool TerminalPresenter::console_set_title(const char* text) {
  title_.clear();
  // A control character would end the title sequence early.
  for (const char* c = text; *c; ++c) {
    const unsigned char byte = static_cast<unsigned char>(*c);
    if (byte >= 0x20 && byte != 0x7F) title_ += *c;
  }
  std::string out(escape::title_begin);
  out += title_;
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

void TerminalPresenter::status_reported(int reports) {
  if (reports <= 0 || !awaiting_report_) return;
  awaiting_report_ = false;
  const int64_t taken_us = now_us() - report_asked_us_;
  round_trip_us_ = round_trip_us_ < 0 ? taken_us : (3 * round_trip_us_ + taken_us) / 4;
}

void TerminalPresenter::present_cells(const CellBuffer& cells) {
  if (failed_ || given_back_) return;
  // The terminal is still taking the last frame: this one is skipped, and
  // the encoder still knows the screen as that frame leaves it.
  if (!flush_frame()) return;
  // The terminal has not shown the last frame yet: skipped too. An answer
  // lost once is taken as a terminal that stopped answering: from then on
  // the frames go by the pace alone.
  if (awaiting_report_) {
    if (now_ms() - report_asked_ms_ < report_lost_after_ms) return;
    awaiting_report_ = false;
    round_trip_ = false;
  }
  if (take_resize_signal() || !laid_out_) lay_out();
  const int64_t frame_us = now_us();
  if (last_frame_us_ >= 0 && frame_us - last_frame_us_ <= std::max(longest_frame_interval_us, 2 * frame_pace_us_)) {
    const int64_t interval = frame_us - last_frame_us_;
    frame_interval_us_ = frame_interval_us_ == 0 ? interval : (3 * frame_interval_us_ + interval) / 4;
  }
  last_frame_us_ = frame_us;
  frame_.clear();
  sent_ = 0;
  if (full_screen_toggle_pending_) {
    frame_ += escape::toggle_full_screen;
    full_screen_toggle_pending_ = false;
  }
  encoder_.append_frame(cells, frame_);
  if (round_trip_ && !frame_.empty()) {
    frame_ += escape::query_status;
    awaiting_report_ = true;
    report_asked_ms_ = now_ms();
    report_asked_us_ = now_us();
  }
  // The first frame goes out whole before anything else is done (the sound
  // device opens next), so that a terminal with synchronized output shows
  // it at once.
  if (!first_frame_out_) {
    first_frame_out_ = true;
    finish_frame(report_lost_after_ms);
  } else {
    flush_frame();
  }
}

void TerminalPresenter::append_title_restore(std::string& out) {
  out += escape::title_restore;
  // Terminals without a title stack ignore the restore; where the title was
  // reported, it is set back as it was.
  if (features_.title_known) {
    out += escape::title_begin;
    out += features_.saved_title;
    out += escape::title_end;
  }
}

void TerminalPresenter::write_give_back() {
  std::string out;
  append_give_back(out);
  append_title_restore(out);
  write_all(out);
  tcdrain(fd_);
  // The window too: the shell gets the size it had.
  size_back();
}

void TerminalPresenter::give_back() {
  if (!set_up_ || given_back_ || gone_) return;
  write_give_back();
  given_back_ = true;
}

void TerminalPresenter::take_back() {
  if (!set_up_) return;
  failed_ = false;
  std::string out;
  // After SIGSTOP, which cannot be caught, nothing was given back: the
  // terminal is taken over again all the same, since the shell has used it.
  if (given_back_) out += escape::title_save;
  if (given_back_ && resized_) {
    append_resize(out);
    out += escape::maximise_window;
  }
  append_take_over(out);
  if (given_back_) {
    out += escape::title_begin;
    out += title_;
    out += escape::title_end;
  }
  given_back_ = false;
  awaiting_report_ = false;
  last_frame_us_ = -1;
  write_all(out);
  // The shell drew on the screen meanwhile (or a terminal without an
  // alternate screen shows it): the next frame is drawn whole.
  laid_out_ = false;
}

void TerminalPresenter::restore() {
  if (!set_up_) return;
  set_up_ = false;
  // A terminal that went away gets nothing more.
  if (gone_) return;
  failed_ = false;  // try even after a failed write: the terminal may still listen
  const bool was_given_back = given_back_;
  given_back_ = false;
  if (was_given_back) return;
  write_give_back();
}
