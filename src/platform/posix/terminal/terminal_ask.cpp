/*
 * Sends the query, then collects reply bytes until they hold the device attributes, the time runs
 * out or the input ends. Whatever has arrived by then is parsed, so partial answers still count
 * after a timeout.
 */
#include "platform/posix/terminal/terminal_ask.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include <poll.h>
#include <unistd.h>

namespace {

int64_t now_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

TerminalAnswers ask_terminal(int in_fd, int out_fd, int timeout_ms, const std::string& query) {
  std::string_view rest = query;
  while (!rest.empty()) {
    const ssize_t written = write(out_fd, rest.data(), rest.size());
    if (written > 0) rest.remove_prefix(static_cast<size_t>(written));
    else if (written < 0 && errno == EINTR) continue;
    else return TerminalAnswers{};
  }
  std::string bytes;
  // One deadline covers all the reads: with a timeout of 100, a reply after 30 ms leaves the next
  // poll 70.
  const int64_t deadline = now_ms() + timeout_ms;
  for (;;) {
    const int64_t left = deadline - now_ms();
    if (left <= 0) break;
    pollfd readable{in_fd, POLLIN, 0};
    const int ready = poll(&readable, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || !(readable.revents & POLLIN)) break;
    char buffer[512];
    const ssize_t n = read(in_fd, buffer, sizeof buffer);
    if (n <= 0) break;
    // An answer can be split across reads, so the whole buffer is parsed afresh each time.
    bytes.append(buffer, static_cast<size_t>(n));
    // The device attributes close the answers; typed keys may follow.
    if (read_answers(bytes).attributes_seen) break;
  }
  return read_answers(bytes);
}
