#include "platform/posix/terminal/keyboard.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/posix/terminal/terminal_pacer.h"
#include "platform/shared/escape_codes.h"
#include "platform/shared/terminal_query.h"

namespace {

// A cut-off answer whose rest has not come in this long was typed after all.
constexpr int64_t unfinished_answer_us = 500000;

}  // namespace

KeyInput classify_input(const char* bytes, int length, std::string* unfinished, int* status_reports) {
  if (length <= 0) return KeyInput::none;
  std::string_view rest(bytes, static_cast<size_t>(length));
  std::string keys;
  while (!rest.empty()) {
    const size_t answer = answer_length(rest);
    if (answer == 0 && unfinished && unfinished_answer(rest)) {
      *unfinished = rest;
      break;
    }
    if (answer > 0) {
      if (status_reports && rest.substr(0, answer) == escape::status_ok) ++*status_reports;
      rest.remove_prefix(answer);
    } else {
      keys += rest.front();
      rest.remove_prefix(1);
    }
  }
  if (keys.empty()) return KeyInput::none;
  if (keys == escape::alt_enter) return KeyInput::alt_enter;
  return KeyInput::key;
}

bool TerminalKeyboard::open(int fd) {
  termios mode{};
  if (!isatty(fd) || tcgetattr(fd, &mode) != 0) return false;
  saved_termios_ = mode;
  saved_ = true;
  fd_ = fd;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  raw_termios_ = mode;
  tcsetattr(fd, TCSANOW, &mode);
  raw_now_ = true;
  return true;
}

void TerminalKeyboard::restore() {
  if (!saved_ || !raw_now_) return;
  termios mode = saved_termios_;
  // TCSAFLUSH drops what was typed and not read; tcflush covers input that
  // arrives while the modes change.
  tcsetattr(fd_, TCSAFLUSH, &mode);
  tcflush(fd_, TCIFLUSH);
  raw_now_ = false;
}

void TerminalKeyboard::take_back() {
  if (!saved_) return;
  // Applied even when the modes are thought raw: after SIGSTOP the shell
  // may have set its own. What it left typed is not meant for the show.
  tcsetattr(fd_, TCSAFLUSH, &raw_termios_);
  raw_now_ = true;
}

void TerminalKeyboard::expect_rest_of_answer(std::string start) {
  unfinished_ = std::move(start);
  unfinished_since_us_ = monotonic_us();
}

KeyInput TerminalKeyboard::poll_input() {
  if (fd_ < 0 || !raw_now_) return KeyInput::none;
  pollfd waiting{fd_, POLLIN, 0};
  if (poll(&waiting, 1, 0) <= 0) {
    if (unfinished_.empty() || monotonic_us() - unfinished_since_us_ < unfinished_answer_us) return KeyInput::none;
    unfinished_.clear();
    return KeyInput::key;
  }
  // A hung-up terminal reads as the end of input or an error.
  if (waiting.revents & (POLLHUP | POLLERR | POLLNVAL)) return KeyInput::terminal_gone;
  char buffer[256];
  ssize_t length = read(fd_, buffer, sizeof buffer);
  if (length < 0) return errno == EINTR || errno == EAGAIN ? KeyInput::none : KeyInput::terminal_gone;
  if (length == 0) return KeyInput::terminal_gone;
  std::string bytes = unfinished_;
  bytes.append(buffer, static_cast<size_t>(length));
  // A lone ESC may be the first half of Alt-Enter: give the CR a moment.
  if (bytes == "\x1b") {
    pollfd more{fd_, POLLIN, 0};
    if (poll(&more, 1, 50) > 0) {
      length = read(fd_, buffer, sizeof buffer);
      if (length > 0) bytes.append(buffer, static_cast<size_t>(length));
    }
  }
  std::string still_unfinished;
  const KeyInput input =
      classify_input(bytes.data(), static_cast<int>(bytes.size()), &still_unfinished, &status_reports_);
  // The clock of a cut-off answer runs from its first part.
  if (still_unfinished.empty()) unfinished_.clear();
  else if (unfinished_.empty()) expect_rest_of_answer(still_unfinished);
  else unfinished_ = still_unfinished;
  return input;
}
