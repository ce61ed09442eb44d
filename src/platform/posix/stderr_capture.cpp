// The keeper of standard error during the show (platform/shared/stderr_capture.h):
// a forked process reading a pipe, holding the first 64 KiB and counting the
// rest.
#include "platform/shared/stderr_capture.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <initializer_list>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/shared/escape_codes.h"

namespace {

constexpr size_t kept_bytes = 64 * 1024;

// The keeper's whole memory: filled after fork, in the child alone.
char kept[kept_bytes];

int saved_stderr = -1;   // the real standard error, while captured
// A byte on it, then its end, tells the keeper to write and end; its end
// alone means the program died.
int keeper_control = -1;
constexpr char orderly_end = 'E';
pid_t keeper = -1;

void write_all(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
}

// The keeper runs in a forked copy of a process that may have had threads,
// so it calls nothing but read, write, poll, isatty and _exit.
[[noreturn]] void keep(int data, int control, int out) {
  // The terminal's signals are for the show, which ends the keeper in its
  // own time; a vanished reader is a failed write, not death.
  for (int signal : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGHUP, SIGTERM, SIGPIPE}) {
    std::signal(signal, SIG_IGN);
  }
  size_t used = 0;
  unsigned long long left_out = 0;
  char chunk[4096];
  auto take = [&](ssize_t n) {
    size_t fits = static_cast<size_t>(n);
    if (fits > kept_bytes - used) fits = kept_bytes - used;
    for (size_t i = 0; i < fits; ++i) kept[used + i] = chunk[i];
    used += fits;
    left_out += static_cast<size_t>(n) - fits;
  };
  // Only the control pipe says when to write: the pipe of text closes as
  // soon as standard error is given back, before the show's own last line.
  bool data_open = true;
  bool orderly = false;
  for (;;) {
    pollfd wait_on[2] = {{data_open ? data : -1, POLLIN, 0}, {control, POLLIN, 0}};
    if (poll(wait_on, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (wait_on[0].revents & POLLIN) {
      const ssize_t n = read(data, chunk, sizeof chunk);
      if (n > 0) take(n);
      if (n == 0) data_open = false;
      continue;
    }
    if (wait_on[0].revents != 0) data_open = false;
    // The show is over, or the program is gone: what is still in the pipe
    // was written before, so it is read now, without waiting for more.
    if (wait_on[1].revents != 0) {
      char said = 0;
      while (read(control, &said, 1) < 0 && errno == EINTR) {
      }
      orderly = said == orderly_end;
      break;
    }
  }
  fcntl(data, F_SETFL, fcntl(data, F_GETFL) | O_NONBLOCK);
  for (;;) {
    const ssize_t n = read(data, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    take(n);
  }
  // A program that died left its terminal on the alternate screen, where
  // the text would vanish with it.
  if (!orderly && used > 0 && isatty(out)) {
    write_all(out, escape::alternate_screen_off.data(), escape::alternate_screen_off.size());
  }
  write_all(out, kept, used);
  if (left_out > 0) {
    char note[96];
    const char before[] = "qelv4: and ";
    const char after[] = " more bytes written to standard error during the show\n";
    size_t at = 0;
    for (char c : before) if (c) note[at++] = c;
    char digits[24];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + left_out % 10);
      left_out /= 10;
    } while (left_out > 0);
    while (count > 0) note[at++] = digits[--count];
    for (char c : after) if (c) note[at++] = c;
    write_all(out, note, at);
  }
  _exit(0);
}

}  // namespace

bool stderr_capture_begin() {
  if (keeper > 0) return true;
  const int original = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (original < 0) return false;
  int data[2], control[2];
  if (pipe2(data, O_CLOEXEC) != 0) {
    close(original);
    return false;
  }
  // A socket rather than a pipe: telling a keeper that is gone must not
  // raise SIGPIPE.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) != 0) {
    close(original), close(data[0]), close(data[1]);
    return false;
  }
  std::fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    close(data[1]);
    close(control[1]);
    keep(data[0], control[0], original);
  }
  close(data[0]);
  close(control[0]);
  if (child < 0) {
    close(original), close(data[1]), close(control[1]);
    return false;
  }
  // Programs started from here on (a sound server spawned by its client
  // library) write where we do; the keeper's control end is theirs to lose
  // at exec.
  dup2(data[1], STDERR_FILENO);
  close(data[1]);
  saved_stderr = original;
  keeper_control = control[1];
  keeper = child;
  return true;
}

void stderr_capture_restore() {
  if (saved_stderr < 0) return;
  std::fflush(stderr);
  dup2(saved_stderr, STDERR_FILENO);
  close(saved_stderr);
  saved_stderr = -1;
}

void stderr_capture_print() {
  stderr_capture_restore();
  if (keeper <= 0) return;
  while (send(keeper_control, &orderly_end, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
  close(keeper_control);
  keeper_control = -1;
  while (waitpid(keeper, nullptr, 0) < 0 && errno == EINTR) {
  }
  keeper = -1;
}
