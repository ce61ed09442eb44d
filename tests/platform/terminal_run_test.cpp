// The real program in a pseudo-terminal: it must show frames, end the way it
// is asked to, exit 0 and leave the terminal exactly as it found it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "../support/terminal_model.h"

namespace {

const char* const program = QELV4_BINARY_DIR "/qelv4";
const std::string frame_end = "\x1b[?2026l";

// The child gets exactly this environment.
std::vector<char*> environment(std::vector<std::string>& storage) {
  std::vector<char*> pointers;
  for (std::string& s : storage) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

class PtyRun {
 public:
  // The line about running without sound (there is no sound device here)
  // goes to standard error before the show; the runs that check the show
  // itself send standard error elsewhere so the model sees the show alone.
  explicit PtyRun(std::vector<std::string> env, int columns = 80, int rows = 50, bool input_from_null = false,
                  bool stderr_to_terminal = false) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
    tcgetattr(slave_, &before);
    std::vector<char*> envp = environment(env);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      start_program(envp, input_from_null, stderr_to_terminal);
    }
  }

  // The program as a job of a small shell: the shell leads the session,
  // the program runs in a process group of its own in the foreground, and
  // job control works as under a real shell. The shell reports what becomes
  // of the job and takes commands.
  struct AsJob {
    bool background = false;  // started with `&`: the terminal stays the shell's
  };
  PtyRun(AsJob as, std::vector<std::string> env) {
    winsize size{};
    size.ws_col = 80, size.ws_row = 50;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
    tcgetattr(slave_, &before);
    int reports[2], commands[2];
    if (pipe(reports) != 0 || pipe(commands) != 0) return;
    std::vector<char*> envp = environment(env);
    pid_ = fork();
    if (pid_ == 0) {
      close(reports[0]), close(commands[1]);
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      signal(SIGTTOU, SIG_IGN);
      int go[2];
      if (pipe(go) != 0) _exit(126);
      const pid_t job = fork();
      if (job == 0) {
        setpgid(0, 0);
        char byte;
        close(go[1]);
        if (read(go[0], &byte, 1) != 1) _exit(126);
        signal(SIGTTOU, SIG_DFL);
        start_program(envp, false, false);
      }
      close(master_);  // the window's side is the test's alone, so that it can close it
      setpgid(job, job);
      if (!as.background) tcsetpgrp(slave_, job);
      // A shell that does not pass a hang-up on to its jobs: what a closed
      // terminal window looks like to a job when nothing sends it SIGHUP.
      signal(SIGHUP, SIG_IGN);
      if (write(go[1], "g", 1) != 1) _exit(126);
      shell(job, reports[1], commands[0]);
    }
    close(reports[1]), close(commands[0]);
    reports_ = reports[0], commands_ = commands[1];
    char buffer[32] = {};
    if (read(reports_, buffer, sizeof buffer - 1) > 0) job_ = std::atoi(buffer);
  }

  // The shell's report of the next change of the job: "stopped <signal>",
  // "continued", or "" when none comes in time.
  std::string next_report(int seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string line;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd readable{reports_, POLLIN, 0};
      if (poll(&readable, 1, 0) > 0) {
        char c;
        if (read(reports_, &c, 1) != 1) return line;
        if (c == '\n') return line;
        line += c;
        continue;
      }
      pump(20);
    }
    return line;
  }
  // `fg`: the job gets the terminal back and is continued.
  void foreground() { ASSERT_EQ(write(commands_, "f", 1), 1); }

 private:
  [[noreturn]] void start_program(std::vector<char*>& envp, bool input_from_null, bool stderr_to_terminal) {
    {
      dup2(slave_, 0), dup2(slave_, 1), dup2(slave_, 2);
      if (!stderr_to_terminal) dup2(open("/dev/null", O_WRONLY), 2);
      if (input_from_null) dup2(open("/dev/null", O_RDONLY), 0);
      close(master_);
      if (slave_ > 2) close(slave_);
      execle(program, program, static_cast<char*>(nullptr), envp.data());
      _exit(127);
    }
  }

  [[noreturn]] void shell(pid_t job, int reports, int commands) {
    dprintf(reports, "%d\n", job);
    for (;;) {
      int status = 0;
      const pid_t changed = waitpid(job, &status, WUNTRACED | WCONTINUED | WNOHANG);
      if (changed == job && WIFSTOPPED(status)) {
        // As a shell does: the terminal is the shell's while the job is stopped.
        tcsetpgrp(slave_, getpgrp());
        dprintf(reports, "stopped %d\n", WSTOPSIG(status));
      } else if (changed == job && WIFCONTINUED(status)) {
        dprintf(reports, "continued\n");
      } else if (changed == job && WIFEXITED(status)) {
        _exit(WEXITSTATUS(status));
      } else if (changed == job && WIFSIGNALED(status)) {
        _exit(100);
      }
      pollfd readable{commands, POLLIN, 0};
      if (poll(&readable, 1, 10) > 0) {
        char c;
        if (read(commands, &c, 1) != 1) _exit(101);
        tcsetpgrp(slave_, job);
        kill(-job, SIGCONT);
      }
    }
  }

 public:
  ~PtyRun() {
    if (pid_ > 0 && !exited_) {
      // The job only while the shell still runs: the shell exits as soon as
      // it has reaped the job, and from then on that pid may be another
      // process's. (Looked at without reaping the shell, whose own pid must
      // stay ours until it is waited for.)
      siginfo_t shell{};
      if (job_ > 0 && waitid(P_PID, static_cast<id_t>(pid_), &shell, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          shell.si_pid == 0) {
        kill(job_, SIGKILL);
      }
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    if (reports_ >= 0) close(reports_);
    if (commands_ >= 0) close(commands_);
  }
  bool started() const { return pid_ > 0; }

  // Reads output until `text` has been seen `count` times after `from`, or
  // the time runs out.
  bool wait_for(const std::string& text, int count = 1, int seconds = 120) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      int seen = 0;
      for (size_t at = output.find(text, mark_); at != std::string::npos; at = output.find(text, at + 1))
        ++seen;
      if (seen >= count) return true;
      if (!pump(100)) return false;
    }
    return false;
  }
  // Reads until nothing more comes for `quiet_ms`: what a program wrote just
  // before it stopped can still be on its way through the terminal when the
  // shell reports the stop.
  void drain(int quiet_ms = 300) {
    for (size_t before = output.size() + 1; before != output.size();) {
      before = output.size();
      pump(quiet_ms);
    }
  }
  void set_mark() { mark_ = output.size(); }
  size_t mark() const { return mark_; }
  void resize(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &size);  // the kernel sends SIGWINCH
  }

  // The terminal goes away: its window is closed.
  void close_master() {
    close(master_);
    master_ = -1;
  }
  void send(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // The program's process: the child itself, or the shell's job.
  pid_t pid() const { return job_ > 0 ? job_ : pid_; }

  // Waits for the exit, reading what is left; the exit status, or -1.
  int finish(int seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        while (pump(50)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      pump(50);
    }
    return -1;
  }

  termios before{};
  termios after() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
  }
  int pending_input() const {
    int count = 0;
    ioctl(slave_, FIONREAD, &count);
    return count;
  }
  std::string output;
  // When set, plays the terminal: sees the output and writes its answers.
  TerminalModel* answering = nullptr;

 private:
  // Reads what is there within `ms`; false when nothing more will come.
  bool pump(int ms) {
    if (master_ < 0) {
      usleep(ms * 1000);
      return !exited_;
    }
    pollfd readable{master_, POLLIN, 0};
    if (poll(&readable, 1, ms) <= 0) return !exited_;
    char buffer[65536];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output.append(buffer, n);
    if (answering) {
      answering->feed(std::string_view(buffer, n));
      if (!answering->replies.empty() &&
          write(master_, answering->replies.data(), answering->replies.size()) > 0)
        answering->replies.clear();
    }
    return true;
  }

  int master_ = -1, slave_ = -1;
  int reports_ = -1, commands_ = -1;
  pid_t pid_ = -1, job_ = -1;
  bool exited_ = false;
  size_t mark_ = 0;
};

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

struct WayOut {
  const char* name;
  std::string key;  // sent on the terminal, or empty
  int signal;       // sent to the process, or 0
  int status;
};

TEST(TerminalRun, EveryWayOutRestoresTheTerminal) {
  const WayOut ways[] = {
      {"key", "q", 0, 0},
      {"Ctrl-C key", "\x03", 0, 0},
      {"Ctrl-Z key", "\x1a", 0, 0},
      {"SIGINT", "", SIGINT, 128 + SIGINT},
      {"SIGTERM", "", SIGTERM, 128 + SIGTERM},
      {"SIGHUP", "", SIGHUP, 128 + SIGHUP},
      {"SIGQUIT", "", SIGQUIT, 128 + SIGQUIT},
  };
  for (const WayOut& way : ways) {
    PtyRun run({"TERM=xterm-256color", "PATH=/usr/bin:/bin"});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait_for(frame_end, 3)) << way.name << ": no frames";
    if (!way.key.empty()) run.send(way.key);
    if (way.signal) kill(run.pid(), way.signal);
    EXPECT_EQ(run.finish(), way.status) << way.name;

    EXPECT_TRUE(same_modes(run.before, run.after())) << way.name << ": terminal modes changed";
    EXPECT_EQ(run.pending_input(), 0) << way.name;
    TerminalModel terminal(80, 50);
    terminal.feed(run.output);
    EXPECT_TRUE(terminal.errors.empty()) << way.name << ": " << terminal.errors.front();
    EXPECT_FALSE(terminal.alternate_screen) << way.name;
    EXPECT_TRUE(terminal.cursor_visible) << way.name;
    EXPECT_TRUE(terminal.autowrap) << way.name;
    EXPECT_EQ(terminal.window_operations.front(), "22;0") << way.name;
    EXPECT_EQ(terminal.window_operations.back(), "23;0") << way.name;
    EXPECT_EQ(terminal.wraps + terminal.scrolls, 0) << way.name;
  }
}

// Job control under a shell: the terminal is the shell's while the show is
// stopped, and the show's again, redrawn whole, after `fg`.
TEST(TerminalRun, StoppedShowGivesTheTerminalBackAndTakesItAgain) {
  struct Stop {
    const char* name;
    int signal;
    bool restored_while_stopped;  // SIGSTOP cannot be caught
  };
  const Stop stops[] = {{"SIGTSTP", SIGTSTP, true}, {"SIGTTOU", SIGTTOU, true}, {"SIGSTOP", SIGSTOP, false}};
  for (const Stop& stop : stops) {
    PtyRun run(PtyRun::AsJob{}, {"TERM=xterm", "PATH=/usr/bin:/bin"});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait_for(frame_end, 3)) << stop.name << ": no frames";
    kill(run.pid(), stop.signal);
    ASSERT_EQ(run.next_report(), "stopped " + std::to_string(stop.signal)) << stop.name;
    run.drain();
    TerminalModel stopped(80, 50);
    stopped.feed(run.output);
    EXPECT_TRUE(stopped.errors.empty()) << stop.name << ": " << stopped.errors.front();
    if (stop.restored_while_stopped) {
      EXPECT_TRUE(same_modes(run.before, run.after())) << stop.name;
      EXPECT_FALSE(stopped.alternate_screen) << stop.name;
      EXPECT_TRUE(stopped.cursor_visible) << stop.name;
      EXPECT_TRUE(stopped.autowrap) << stop.name;
      EXPECT_EQ(stopped.palette_entries_set, 0) << stop.name;
    }

    run.set_mark();
    run.foreground();
    EXPECT_EQ(run.next_report(), "continued") << stop.name;
    ASSERT_TRUE(run.wait_for(frame_end, 3)) << stop.name << ": no frames after fg";
    const std::string after_fg = run.output.substr(run.mark());
    EXPECT_NE(after_fg.find("\x1b[?1049h"), std::string::npos) << stop.name;
    EXPECT_NE(after_fg.find("\x1b[2J"), std::string::npos) << stop.name << ": not redrawn whole";
    const termios raw = run.after();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u) << stop.name << ": keys would be echoed";

    run.send("q");
    EXPECT_EQ(run.finish(), 0) << stop.name << ": a single key no longer ends the show";
    EXPECT_TRUE(same_modes(run.before, run.after())) << stop.name;
    TerminalModel terminal(80, 50);
    terminal.feed(run.output);
    EXPECT_TRUE(terminal.errors.empty()) << stop.name << ": " << terminal.errors.front();
    EXPECT_FALSE(terminal.alternate_screen) << stop.name;
    EXPECT_TRUE(terminal.cursor_visible) << stop.name;
    EXPECT_EQ(terminal.palette_entries_set, 0) << stop.name;
    EXPECT_EQ(terminal.wraps + terminal.scrolls, 0) << stop.name;
  }
}

// A terminal that answers: its answers choose the colours, the status
// reports after each frame keep the frames coming, and none is a key.
TEST(TerminalRun, AnsweringTerminalChoosesTheColoursAndKeepsTheFramesComing) {
  ModelAbilities xterm;
  xterm.device_attributes = xterm.sgr_state = xterm.mode_reports = true;
  TerminalModel terminal(80, 50, xterm);
  PtyRun run({"TERM=xterm", "PATH=/usr/bin:/bin"});
  run.answering = &terminal;
  ASSERT_TRUE(run.started());
  // No mode 2026 said the terminal, so no marks: frames end with the request.
  ASSERT_TRUE(run.wait_for("\x1b[5n", 30)) << "the frames stopped";
  run.send("q");
  EXPECT_EQ(run.finish(), 0);
  EXPECT_EQ(run.output.find("\x1b[?2026h"), std::string::npos);
  EXPECT_NE(run.output.find("48;5;"), std::string::npos) << "not in 256 colours";
  EXPECT_TRUE(terminal.errors.empty()) << terminal.errors.front();
  EXPECT_FALSE(terminal.alternate_screen);
  EXPECT_TRUE(same_modes(run.before, run.after()));
  // The last status request was answered and read before the modes went
  // back: nothing of it waits in the shell's input.
  const size_t restored = run.output.rfind("\x1b[?1049l");
  ASSERT_NE(restored, std::string::npos);
  EXPECT_EQ(run.output.find("\x1b[5n", restored), std::string::npos);
  EXPECT_EQ(run.pending_input(), 0);
}

TEST(TerminalRun, WithoutKeyboardSignalsStillEndTheShow) {
  PtyRun run({"TERM=xterm-256color"}, 80, 50, true);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_for(frame_end, 3));
  run.send("q");  // not read: standard input is not the terminal
  EXPECT_TRUE(run.wait_for(frame_end, 20, 10));
  kill(run.pid(), SIGTERM);
  EXPECT_EQ(run.finish(), 128 + SIGTERM);
  EXPECT_TRUE(same_modes(run.before, run.after()));
  TerminalModel terminal(80, 50);
  terminal.feed(run.output);
  EXPECT_FALSE(terminal.alternate_screen);
  EXPECT_TRUE(terminal.cursor_visible);
}

// A closed window is a hang-up, whether the kernel's SIGHUP reaches the
// show (it leads the session) or only the dead terminal does (a job).
TEST(TerminalRun, TerminalThatGoesAwayEndsTheShowAsAHangUp) {
  {
    PtyRun run({"TERM=xterm-256color"});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait_for(frame_end, 3));
    run.close_master();
    EXPECT_EQ(run.finish(), 128 + SIGHUP) << "session leader";
  }
  PtyRun run(PtyRun::AsJob{}, {"TERM=xterm-256color", "PATH=/usr/bin:/bin"});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_for(frame_end, 3));
  run.close_master();
  EXPECT_EQ(run.finish(5), 128 + SIGHUP) << "job without SIGHUP";
}

// A terminal that answers the device attributes but not the status request
// is never paced by it, and one that stops answering during the show costs
// one lost answer, not one per frame.
TEST(TerminalRun, StatusRequestPacesOnlyWhileTheTerminalAnswersIt) {
  ModelAbilities st;
  st.device_attributes = true;
  st.status_reports = false;
  TerminalModel silent_status(80, 50, st);
  {
    PtyRun run({"TERM=st-256color", "PATH=/usr/bin:/bin"});
    run.answering = &silent_status;
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait_for(frame_end, 1, 10));
    run.set_mark();
    EXPECT_TRUE(run.wait_for(frame_end, 30, 3)) << "a slideshow";
    EXPECT_EQ(run.output.find("\x1b[5n", run.mark()), std::string::npos);
    run.send("q");
    EXPECT_EQ(run.finish(), 0);
  }
  ModelAbilities xterm;
  xterm.device_attributes = xterm.mode_reports = xterm.synchronized_output = true;
  TerminalModel answering(80, 50, xterm);
  PtyRun run({"TERM=xterm-256color", "PATH=/usr/bin:/bin"});
  run.answering = &answering;
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_for("\x1b[5n", 5, 10)) << "not paced by the answers";
  run.answering = nullptr;  // the terminal stops answering
  run.set_mark();
  EXPECT_TRUE(run.wait_for(frame_end, 40, 4)) << "waits for every lost answer";
  size_t requests = 0;
  for (size_t at = run.output.find("\x1b[5n", run.mark()); at != std::string::npos;
       at = run.output.find("\x1b[5n", at + 1))
    ++requests;
  EXPECT_LE(requests, 1u);
  run.send("q");
  EXPECT_EQ(run.finish(), 0);
}

// Stopped and continued from outside (kill -STOP, kill -CONT) while the
// shell keeps the terminal: the show waits without a word to the terminal
// until it is brought to the foreground.
TEST(TerminalRun, ShowContinuedInTheBackgroundWaitsForTheForeground) {
  ModelAbilities xterm;
  xterm.device_attributes = xterm.mode_reports = xterm.synchronized_output = true;
  TerminalModel answering(80, 50, xterm);
  PtyRun run(PtyRun::AsJob{}, {"TERM=xterm-256color", "PATH=/usr/bin:/bin"});
  run.answering = &answering;
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_for("\x1b[5n", 3));
  // From here on nothing answers, so that any request the show sends from
  // the background shows up as waiting input (the answer to one already
  // sent when SIGSTOP came could not be helped).
  run.answering = nullptr;
  ASSERT_TRUE(run.wait_for(frame_end, 70, 5));
  kill(run.pid(), SIGSTOP);
  ASSERT_EQ(run.next_report(), "stopped " + std::to_string(SIGSTOP));
  run.drain();
  run.set_mark();
  kill(run.pid(), SIGCONT);
  EXPECT_EQ(run.next_report(), "continued");
  run.wait_for("never", 1, 1);
  EXPECT_EQ(run.output.substr(run.mark()), "") << "the show wrote from the background";
  run.foreground();
  ASSERT_TRUE(run.wait_for(frame_end, 3)) << "no frames after fg";
  EXPECT_NE(run.output.find("\x1b[2J", run.mark()), std::string::npos) << "not redrawn whole";
  run.send("q");
  EXPECT_EQ(run.finish(), 0);
}

// Ctrl-Z, then `bg` (a SIGCONT while the shell keeps the terminal): the
// terminal given back at the stop stays the shell's, with no word and no
// mode change from the show, until `fg`.
TEST(TerminalRun, ShowSentToTheBackgroundAfterAStopLeavesTheTerminalAlone) {
  PtyRun run(PtyRun::AsJob{}, {"TERM=xterm-256color", "PATH=/usr/bin:/bin"});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_for(frame_end, 3));
  kill(run.pid(), SIGTSTP);
  ASSERT_EQ(run.next_report(), "stopped " + std::to_string(SIGTSTP));
  run.drain();
  run.set_mark();
  kill(run.pid(), SIGCONT);
  EXPECT_EQ(run.next_report(), "continued");
  // Taking the modes from the background would stop the job again (tty
  // output), after drawing over the shell.
  EXPECT_EQ(run.next_report(1), "") << "stopped again in the background";
  EXPECT_EQ(run.output.size() - run.mark(), 0u) << "bytes written from the background";
  EXPECT_TRUE(same_modes(run.before, run.after()));
  run.foreground();
  ASSERT_TRUE(run.wait_for(frame_end, 3)) << "no frames after fg";
  EXPECT_NE(run.output.find("\x1b[?1049h", run.mark()), std::string::npos);
  EXPECT_NE(run.output.find("\x1b[2J", run.mark()), std::string::npos) << "not redrawn whole";
  EXPECT_EQ(run.after().c_lflag & (ICANON | ECHO), 0u) << "keys would be echoed";
  run.send("q");
  EXPECT_EQ(run.finish(), 0);
  EXPECT_TRUE(same_modes(run.before, run.after()));
  TerminalModel terminal(80, 50);
  terminal.feed(run.output);
  EXPECT_FALSE(terminal.alternate_screen);
  EXPECT_TRUE(terminal.cursor_visible);
}

// Started in the background, the show stops as for terminal output before
// it asks the terminal anything, and starts once brought to the foreground.
TEST(TerminalRun, ShowStartedInTheBackgroundWaitsForTheForeground) {
  PtyRun run(PtyRun::AsJob{.background = true}, {"TERM=xterm-256color", "PATH=/usr/bin:/bin"});
  ASSERT_TRUE(run.started());
  ASSERT_EQ(run.next_report(), "stopped " + std::to_string(SIGTTOU));
  run.drain();
  EXPECT_EQ(run.output, "") << "written from the background";
  run.foreground();
  EXPECT_EQ(run.next_report(), "continued");
  ASSERT_TRUE(run.wait_for(frame_end, 3)) << "no frames after fg";
  EXPECT_NE(run.output.find("\x1b[c"), std::string::npos);
  run.send("q");
  EXPECT_EQ(run.finish(), 0);
}

// TERM=linux: asked what the console understands, shown on its only
// screen, and that screen blank again at the end.
TEST(TerminalRun, LinuxConsoleIsAskedAndLeftBlank) {
  ModelAbilities console;
  console.device_attributes = true;
  console.alternate_screen_mode = false;
  TerminalModel terminal(80, 50, console);
  PtyRun run({"TERM=linux", "PATH=/usr/bin:/bin"});
  run.answering = &terminal;
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_for("\x1b[5n", 3, 10)) << "not paced by the console's answers";
  run.send("q");
  EXPECT_EQ(run.finish(), 0);
  EXPECT_NE(std::find(terminal.requests.begin(), terminal.requests.end(), "c"), terminal.requests.end());
  for (const std::string& request : terminal.requests) EXPECT_EQ(request.find('+'), std::string::npos);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 80; ++x) ASSERT_EQ(terminal.at(x, y), ModelCell{}) << x << "," << y;
}

TEST(TerminalRun, AltEnterTogglesFullScreenAndDoesNotEndTheShow) {
  PtyRun run({"TERM=xterm-256color"});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_for(frame_end, 2));
  run.set_mark();
  run.send("\x1b\r");
  EXPECT_TRUE(run.wait_for("\x1b[10;2t", 1, 10));
  EXPECT_TRUE(run.wait_for(frame_end, 5, 10)) << "the show stopped";
  run.send(" ");
  EXPECT_EQ(run.finish(), 0);
}

TEST(TerminalRun, LargerTerminalCentresAndAResizeLaysOutAgain) {
  PtyRun run({"TERM=xterm"}, 100, 60);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_for(frame_end, 2));
  // Centred in 100 x 60: the picture starts at row 6, column 11.
  EXPECT_NE(run.output.find("\x1b[6;11H"), std::string::npos);
  TerminalModel large(100, 60);
  large.feed(run.output);
  EXPECT_TRUE(large.errors.empty()) << large.errors.front();

  run.set_mark();
  run.resize(60, 30);
  ASSERT_TRUE(run.wait_for("\x1b[2J"));
  ASSERT_TRUE(run.wait_for(frame_end, 3));
  run.send("q");
  EXPECT_EQ(run.finish(), 0);
  // After the resize: the centre part, every move inside 60 x 30.
  const size_t restore_at = run.output.rfind("\x1b[?1049l");
  ASSERT_NE(restore_at, std::string::npos);
  TerminalModel small(60, 30);
  small.feed(run.output.substr(run.mark(), restore_at - run.mark()));
  EXPECT_TRUE(small.errors.empty()) << small.errors.front();
  EXPECT_EQ(small.wraps + small.scrolls, 0);
}

// Runs the program with standard output on a pipe; its exit status and what
// it wrote on each stream.
int run_without_terminal(const char* term, std::string& out, std::string& err) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1), dup2(err_pipe[1], 2);
    close(out_pipe[0]), close(err_pipe[0]);
    if (term) setenv("TERM", term, 1);
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out_pipe[1]), close(err_pipe[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(out_pipe[0], buffer, sizeof buffer)) > 0) out.append(buffer, n);
  while ((n = read(err_pipe[0], buffer, sizeof buffer)) > 0) err.append(buffer, n);
  close(out_pipe[0]), close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TerminalRun, OutputThatIsNotATerminalExitsOneWithOneLine) {
  std::string out, err;
  EXPECT_EQ(run_without_terminal("xterm-256color", out, err), 1);
  EXPECT_TRUE(out.empty()) << "escape codes written to a non-terminal";
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

TEST(TerminalRun, LocaleThatIsNotUtf8IsNamedBeforeAndAfterTheShow) {
  struct Case {
    const char* lang;
    bool warned;
  };
  const Case cases[] = {{"LANG=C", true}, {"LANG=C.UTF-8", false}, {"LANG=xx_YY.UTF-8", false}, {"LANG=xx_YY", true}};
  for (const Case& c : cases) {
    PtyRun run({"TERM=xterm-256color", c.lang}, 80, 50, false, true);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait_for(frame_end, 1)) << c.lang;
    run.send("q");
    EXPECT_EQ(run.finish(), 0) << c.lang;
    const size_t line = run.output.find("is not UTF-8");
    EXPECT_EQ(line != std::string::npos, c.warned) << c.lang;
    if (line == std::string::npos) continue;
    EXPECT_LT(line, run.output.find("\x1b[?1049h")) << c.lang << ": said on the show's own screen";
    EXPECT_NE(run.output.find("C.UTF-8", line), std::string::npos) << c.lang << ": no fix named";
    // Said again once the normal screen is back.
    EXPECT_GT(run.output.rfind("is not UTF-8"), run.output.rfind("\x1b[?1049l")) << c.lang;
  }
}

TEST(TerminalRun, DumbTerminalIsTreatedAsNoTerminal) {
  PtyRun run({"TERM=dumb"}, 80, 50, false, true);
  ASSERT_TRUE(run.started());
  EXPECT_EQ(run.finish(), 1);
  EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
  EXPECT_NE(run.output.find("dumb"), std::string::npos);
}

}  // namespace
