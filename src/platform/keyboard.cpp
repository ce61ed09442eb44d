#include "platform/keyboard.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/escape_codes.h"
#include "platform/terminal_query.h"

KeyInput classify_input(const char* bytes, int length) {
  if (length <= 0) return KeyInput::none;
  std::string_view rest(bytes, static_cast<size_t>(length));
  std::string keys;
  while (!rest.empty()) {
    const size_t answer = answer_length(rest);
    if (answer > 0) {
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

KeyInput TerminalKeyboard::poll_input() {
  if (fd_ < 0 || !raw_now_) return KeyInput::none;
  pollfd waiting{fd_, POLLIN, 0};
  if (poll(&waiting, 1, 0) <= 0) return KeyInput::none;
  if (waiting.revents & (POLLHUP | POLLERR | POLLNVAL)) return KeyInput::key;
  char bytes[256];
  int length = static_cast<int>(read(fd_, bytes, sizeof bytes));
  if (length < 0) return errno == EINTR || errno == EAGAIN ? KeyInput::none : KeyInput::key;
  if (length == 0) return KeyInput::key;
  // A lone ESC may be the first half of Alt-Enter: give the CR a moment.
  if (length == 1 && bytes[0] == '\x1b') {
    pollfd more{fd_, POLLIN, 0};
    if (poll(&more, 1, 50) > 0) {
      const ssize_t rest = read(fd_, bytes + 1, sizeof bytes - 1);
      if (rest > 0) length += static_cast<int>(rest);
    }
  }
  return classify_input(bytes, length);
}
