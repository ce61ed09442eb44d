// The keyboard: the terminal in raw input mode, polled without blocking.
#pragma once

#include <cstdint>
#include <string>

#include <termios.h>

// terminal_gone: the terminal hung up (its window was closed).
enum class KeyInput { none, key, alt_enter, terminal_gone };

class TerminalKeyboard {
 public:
  // Raw input on `fd` (no echo, no line editing, no signals from Ctrl-C, so
  // Ctrl-C arrives as a key). False when `fd` is not a terminal.
  bool open(int fd);
  // The terminal modes as they were, with pending input thrown away so no
  // key leaks into the shell.
  void restore();
  // Raw input again (the process was stopped and continued).
  void take_back();
  // What has been typed since the last call. Never blocks: standard input
  // stays blocking (it shares its open file with standard output) and is
  // polled instead. Answers of the terminal to the start-up questions that
  // come late are not keys.
  KeyInput poll_input();
  int fd() const { return fd_; }
  // The start of a terminal answer that was cut off when the start-up
  // questions timed out: its rest, when it comes, is not a key either.
  void expect_rest_of_answer(std::string start);
  // Status reports ("terminal OK") read since the last call.
  int take_status_reports() {
    const int n = status_reports_;
    status_reports_ = 0;
    return n;
  }

 private:
  int fd_ = -1;
  bool saved_ = false;
  bool raw_now_ = false;
  termios saved_termios_{};
  termios raw_termios_{};
  std::string unfinished_;
  int status_reports_ = 0;
  int64_t unfinished_since_us_ = 0;
};

// What a burst of input bytes means: only an exact ESC CR is Alt-Enter;
// terminal answers in it are left out, and a burst of answers alone is none.
// With `unfinished`, an answer cut off at the end of the burst goes there
// instead of counting as typed.
// Status reports in it are counted in `status_reports`, when given.
KeyInput classify_input(const char* bytes, int length, std::string* unfinished = nullptr,
                        int* status_reports = nullptr);
