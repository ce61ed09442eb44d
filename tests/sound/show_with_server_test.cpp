// The real program in a pseudo-terminal, its sound going to a private
// sound server with a null sink whose monitor is recorded, while the test
// stops, continues and kills the server under it. The show ends on time
// whatever the server does, ends within a second of a key, and the sound
// comes back when the server does. Skipped, with the reason, where the
// server cannot be started.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "support/child_process.h"
#include "support/program_run.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* const program = QELV4_BINARY_DIR "/qelv4";
constexpr int rate = 44100;
// From the first frame to the end mark.
constexpr double show_seconds = 115.8;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A private server in its own folder (open to every user, so a program run
// as nobody reaches it), and a recorder of its sink's monitor.
class Server {
 public:
  Server() {
    if (folder_.path().empty()) return;
    dir_ = folder_.path();
    chmod(dir_.c_str(), 0777);
    mkdir((dir_ + "/run").c_str(), 0777);
    chmod((dir_ + "/run").c_str(), 0777);
    std::ofstream(dir_ + "/asoundrc") << "pcm.!default { type pulse }\nctl.!default { type pulse }\n";
    std::ofstream cookie(dir_ + "/cookie", std::ios::binary);
    cookie << std::string(256, 'q');
    cookie.close();
    chmod((dir_ + "/cookie").c_str(), 0644);
  }
  ~Server() {
    end_child(recorder_, SIGINT);
    end_child(server_, SIGTERM);
    if (std::getenv("QELV4_KEEP_SOUND_FILES") != nullptr) folder_.keep();
  }

  // The environment that reaches this server (and no other).
  std::vector<std::string> environment() const {
    return {"XDG_RUNTIME_DIR=" + dir_ + "/run", "HOME=" + dir_, "PULSE_SERVER=unix:" + socket(),
            "PULSE_COOKIE=" + dir_ + "/cookie", "ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:" + dir_ + "/asoundrc",
            "PATH=/usr/bin:/bin"};
  }

  std::string start() {
    const std::vector<std::string> env = environment();
    std::vector<std::string> args = {"env"};
    args.insert(args.end(), env.begin(), env.end());
    const std::vector<std::string> server = {
        "pulseaudio", "--daemonize=no", "-n", "--system=no", "--exit-idle-time=-1", "--use-pid-file=no",
        "--log-target=stderr", "--load=module-null-sink sink_name=qelv4_sink rate=44100 channels=2",
        "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket()};
    args.insert(args.end(), server.begin(), server.end());
    unlink(socket().c_str());
    server_ = spawn(args, dir_ + "/server." + std::to_string(++starts_) + ".log");
    for (int i = 0; i < 100 && access(socket().c_str(), F_OK) != 0; ++i) std::this_thread::sleep_for(50ms);
    if (access(socket().c_str(), F_OK) != 0) return "the sound server did not start";
    chmod(socket().c_str(), 0777);
    return "";
  }

  // Records the monitor into a file of its own; returns when it records.
  std::string record(const std::string& name) {
    end_child(recorder_, SIGINT);
    const std::vector<std::string> env = environment();
    std::vector<std::string> args = {"env"};
    args.insert(args.end(), env.begin(), env.end());
    const std::vector<std::string> recorder = {"parecord", "--device=qelv4_sink.monitor", "--format=s16le",
                                               "--rate=44100", "--channels=2", "--raw", "--latency-msec=10",
                                               dir_ + "/" + name};
    args.insert(args.end(), recorder.begin(), recorder.end());
    recorder_ = spawn(args, dir_ + "/" + name + ".log");
    struct stat info {};
    for (int i = 0; i < 200 && (stat((dir_ + "/" + name).c_str(), &info) != 0 || info.st_size == 0); ++i) {
      std::this_thread::sleep_for(10ms);
    }
    recording_started_ = Clock::now();
    return info.st_size > 0 ? "" : "the recorder did not start";
  }
  void stop_recording() {
    end_child(recorder_, SIGINT);
    recorder_ = -1;
  }

  // Nothing once the server is killed: kill(-1, ...) would signal every
  // process there is (as root, every process on the machine).
  void signal(int number) {
    if (server_ > 0) kill(server_, number);
  }
  void kill_server() {
    end_child(server_, SIGKILL);
    server_ = -1;
  }
  std::string socket() const { return dir_ + "/native"; }
  const std::string& dir() const { return dir_; }
  Clock::time_point recording_started() const { return recording_started_; }

 private:
  TemporaryFolder folder_{"qelv4-sound"};
  std::string dir_;
  pid_t server_ = -1;
  pid_t recorder_ = -1;
  int starts_ = 0;
  Clock::time_point recording_started_;
};

// The program in a pseudo-terminal; standard error goes to a file, or with
// no file name to the terminal, as in a user's terminal window.
class Show {
 public:
  Show(std::vector<std::string> env, const std::string& error_file, bool as_nobody) {
    env.push_back("TERM=xterm-256color");
    // A UTF-8 locale, as a user's terminal has: the show would otherwise say
    // before it starts that its characters will look wrong.
    env.push_back("LC_ALL=C.UTF-8");
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 50;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
    tcgetattr(slave_, &before_);
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    const int error = error_file.empty() ? dup(slave_) : open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    launched_ = Clock::now();
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, 0), dup2(slave_, 1), dup2(error, 2);
      // A show made to crash leaves no core file behind.
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      close(master_);
      if (as_nobody && getuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
      }
      execle(program, program, static_cast<char*>(nullptr), envp.data());
      _exit(127);
    }
    close(error);
  }
  ~Show() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  // Reads what there is; notes the first frame and the exit.
  void pump(int ms) {
    if (exited_) return;
    read_output(ms);
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      exit_time_ = Clock::now();
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
  }
  // After the exit: what still comes within `ms` (from another process).
  void read_on(int ms) {
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) read_output(10);
  }
  // Every byte the terminal received, for short shows that keep it.
  void keep_everything() { keep_everything_ = true; }
  const std::string& everything() const { return everything_; }

 private:
  void read_output(int ms) {
    pollfd readable{master_, POLLIN, 0};
    if (poll(&readable, 1, ms) > 0) {
      char buffer[65536];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) {
        if (keep_everything_) everything_.append(buffer, n);
        if (frames_ < 3) {
          output_.append(buffer, n);
          int seen = 0;
          for (size_t at = output_.find(frame_end); at != std::string::npos; at = output_.find(frame_end, at + 1)) {
            ++seen;
          }
          if (seen > 0 && frames_ == 0) first_frame_ = Clock::now();
          frames_ = seen;
          if (frames_ >= 3) output_.clear();
        }
        tail_.append(buffer, n);
        if (tail_.size() > 4096) tail_.erase(0, tail_.size() - 4096);
      }
    }
  }

 public:
  bool showing() const { return frames_ >= 3; }
  bool exited() const { return exited_; }
  void send(const std::string& bytes) { (void)!write(master_, bytes.data(), bytes.size()); }

  // From the first frame to the exit, in seconds.
  double show_length() const { return std::chrono::duration<double>(exit_time_ - first_frame_).count(); }
  double seconds_since_first_frame() const { return since(first_frame_); }
  Clock::time_point exit_time() const { return exit_time_; }
  Clock::time_point first_frame() const { return first_frame_; }
  int status() const { return status_; }
  // The terminal as the program found it: modes, and the normal screen
  // with a visible cursor as the last word.
  bool terminal_restored() const {
    termios now{};
    tcgetattr(slave_, &now);
    const bool modes = now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag &&
                       now.c_lflag == before_.c_lflag && std::memcmp(now.c_cc, before_.c_cc, sizeof now.c_cc) == 0;
    const size_t normal = tail_.rfind("\x1b[?1049l"), cursor = tail_.rfind("\x1b[?25h");
    const size_t alternate = tail_.rfind("\x1b[?1049h"), hidden = tail_.rfind("\x1b[?25l");
    return modes && normal != std::string::npos && cursor != std::string::npos &&
           (alternate == std::string::npos || alternate < normal) && (hidden == std::string::npos || hidden < cursor);
  }

 private:
  static constexpr const char* frame_end = "\x1b[?2026l";
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  termios before_{};
  std::string output_, tail_, everything_;
  bool keep_everything_ = false;
  int frames_ = 0;
  bool exited_ = false;
  int status_ = -1;
  Clock::time_point launched_, first_frame_, exit_time_;
};

std::vector<int16_t> read_pcm(const std::string& path) {
  const std::string bytes = read_text(path);
  std::vector<int16_t> pcm(bytes.size() / 2);
  std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
  return pcm;
}

bool loud(const std::vector<int16_t>& pcm, long frame) {
  return std::abs(pcm[2 * frame]) > 8 || std::abs(pcm[2 * frame + 1]) > 8;
}

// Sound in the recording: first and last loud frame, and the gaps of 10 ms
// or more between them.
struct Heard {
  long first = -1, last = -1;
  std::vector<std::pair<double, double>> gaps;  // start and length, seconds after `first`
};

Heard listen(const std::vector<int16_t>& pcm) {
  Heard h;
  const long frames = static_cast<long>(pcm.size() / 2);
  for (long i = 0; i < frames; ++i) {
    if (loud(pcm, i)) {
      if (h.first < 0) h.first = i;
      if (h.last >= 0 && i - h.last > rate / 100) {
        h.gaps.emplace_back((h.last - h.first) / double(rate), (i - h.last) / double(rate));
      }
      h.last = i;
    }
  }
  return h;
}

std::string gaps_text(const Heard& h) {
  std::string text;
  for (const auto& [at, length] : h.gaps) text += " " + std::to_string(at) + "+" + std::to_string(length);
  return text;
}

bool tools_present(std::string& why) {
  if (!on_path("pulseaudio") || !on_path("parecord")) {
    why = "pulseaudio or parecord is not installed (Debian: pulseaudio pulseaudio-utils)";
    return false;
  }
  return true;
}

// Runs every show at once to its end (they are two minutes each), with
// the given server actions at seconds after the first frame.
struct Action {
  double at;
  void (*act)(Server&);
};

TEST(ShowWithServer, EndsOnTimeWithTheWholeSongOrWithEveryServerFault) {
  std::string why;
  if (!tools_present(why)) GTEST_SKIP() << why;

  // An unprivileged user: no real-time priority for the sound threads.
  Server plain;
  if (const std::string failure = plain.start(); !failure.empty()) GTEST_SKIP() << failure;
  ASSERT_EQ(plain.record("plain.raw"), "");
  Show plain_show(plain.environment(), plain.dir() + "/plain.err", true);

  // The server stopped when the show starts, continued, stopped for three
  // seconds mid-show, killed, started again.
  Server faulty;
  if (const std::string failure = faulty.start(); !failure.empty()) GTEST_SKIP() << failure;
  ASSERT_EQ(faulty.record("faulty.raw"), "");
  faulty.signal(SIGSTOP);
  const Clock::time_point stopped = Clock::now();
  Show faulty_show(faulty.environment(), faulty.dir() + "/faulty.err", false);

  // A device that falls behind real time after two seconds, and from a
  // minute on takes nothing at all: each time it is given up, the clock
  // takes over from the time since the start, so the show is not late.
  Show crawling_show({"QELV4_LIBASOUND=" QELV4_STAND_IN_LIBRARY, "QELV4_STAND_IN=slow:2000,takes-none:60000",
                      "PATH=/usr/bin:/bin"},
                     plain.dir() + "/crawling.err", false);

  bool continued = false, stalled = false, resumed = false, killed = false, restarted = false;
  Clock::time_point stall_ended;
  const Clock::time_point start = Clock::now();
  while ((!plain_show.exited() || !faulty_show.exited() || !crawling_show.exited()) && since(start) < 200) {
    plain_show.pump(5);
    faulty_show.pump(5);
    crawling_show.pump(5);
    if (!faulty_show.showing()) continue;
    const double t = faulty_show.seconds_since_first_frame();
    if (!continued && since(stopped) > 4) {
      faulty.signal(SIGCONT);
      continued = true;
    }
    if (!stalled && t > 30) {
      faulty.signal(SIGSTOP);
      stalled = true;
    }
    if (stalled && !resumed && t > 33) {
      faulty.signal(SIGCONT);
      stall_ended = Clock::now();
      resumed = true;
    }
    if (!killed && t > 60) {
      faulty.stop_recording();
      faulty.kill_server();
      killed = true;
    }
    if (killed && !restarted && t > 64) {
      ASSERT_EQ(faulty.start(), "");
      restarted = true;
    }
  }
  ASSERT_TRUE(plain_show.exited() && faulty_show.exited() && crawling_show.exited()) << "a show did not end";
  ASSERT_TRUE(plain_show.showing() && faulty_show.showing() && crawling_show.showing())
      << "a show ended before its third frame: " << read_text(faulty.dir() + "/faulty.err");
  ASSERT_TRUE(resumed && restarted);
  plain.stop_recording();

  // Never late. The first frame may trail the music's start by up to a
  // couple of seconds in the sanitizer build under load, so the exact time
  // of the end mark is held in the recording below (and against the clock,
  // to 0.2 s, by the offline show test). What is timed here ends at the
  // exit, which comes after the show has let the sound device go: up to the
  // writer's and the close's bounded waits (300 ms each) after the end mark.
  // The wall clock of a busy machine (a parallel build, other test programs)
  // adds up to a second or more between the end mark and the moment this
  // test sees the exit; the tight figure (115.5-117.5 s after the first
  // frame, on an idle machine) is bench/sound/stand_in_shows.py's, and the
  // song's own length is held to the server's clock below.
  constexpr double device_release_seconds = 0.6;
  constexpr double busy_machine_seconds = 1.5;
  for (const Show* show : {&plain_show, &faulty_show, &crawling_show}) {
    EXPECT_LT(show->show_length(), show_seconds + 0.2 + device_release_seconds + busy_machine_seconds);
    EXPECT_GT(show->show_length(), show_seconds - 2.0);
  }
  EXPECT_EQ(plain_show.status(), 0);
  EXPECT_EQ(faulty_show.status(), 0);
  EXPECT_TRUE(plain_show.terminal_restored());
  EXPECT_TRUE(faulty_show.terminal_restored());
  EXPECT_EQ(crawling_show.status(), 0);
  EXPECT_TRUE(crawling_show.terminal_restored());
  const std::string crawled = read_text(plain.dir() + "/crawling.err");
  RecordProperty("crawling_report", crawled);
  EXPECT_EQ(crawled.rfind("qelv4: sound stopped at ", 0), 0u) << crawled;
  EXPECT_NE(crawled.find("fell behind real time"), std::string::npos) << crawled;
  EXPECT_NE(crawled.find("the rest of the show ran in silence"), std::string::npos) << crawled;

  // The whole song, without a gap, from the unprivileged run.
  const std::vector<int16_t> song = read_pcm(plain.dir() + "/plain.raw");
  const Heard heard = listen(song);
  ASSERT_GE(heard.first, 0) << "the recording is silent";
  RecordProperty("plain_song_seconds", std::to_string((heard.last - heard.first) / double(rate)));
  // From the first sound to the last: the song to its end mark, less its
  // quiet first and last moments (about 0.2 s together).
  const double song_seconds = (heard.last - heard.first) / double(rate);
  EXPECT_GT(song_seconds, show_seconds - 0.4);
  EXPECT_LT(song_seconds, show_seconds + 0.2);
  EXPECT_TRUE(heard.gaps.empty()) << gaps_text(heard);
  EXPECT_EQ(read_text(plain.dir() + "/plain.err"), "");

  // After the stall the sound is back within three seconds: loud frames in
  // the recording between the end of the stall and three seconds on.
  const std::vector<int16_t> faulty_pcm = read_pcm(faulty.dir() + "/faulty.raw");
  const double from = std::chrono::duration<double>(stall_ended - faulty.recording_started()).count();
  bool back = false;
  for (long i = std::max(0L, static_cast<long>(from * rate)); i < static_cast<long>((from + 3) * rate) &&
                                                 2 * i + 1 < static_cast<long>(faulty_pcm.size());
       ++i) {
    back = back || loud(faulty_pcm, i);
  }
  EXPECT_TRUE(back) << "no sound within 3 s of the server continuing";
  const std::string told = read_text(faulty.dir() + "/faulty.err");
  RecordProperty("faulty_report", told);
  EXPECT_EQ(told.rfind("qelv4: no sound at the start", 0), 0u) << told;
  // The stall at 30 s and the kill at 60 s of the test's clock: the music
  // heard then trails what this test saw of the first frame by a little,
  // more on a busy machine.
  std::vector<double> stops;
  for (size_t at = told.find("sound stopped at "); at != std::string::npos;
       at = told.find("sound stopped at ", at + 1)) {
    stops.push_back(std::atof(told.c_str() + at + std::strlen("sound stopped at ")));
  }
  // A busy machine may see the restarted server stall once more: later
  // stops are told too, and are not this test's concern.
  ASSERT_GE(stops.size(), 2u) << told;
  EXPECT_GT(stops[0], 27.0) << told;
  EXPECT_LT(stops[0], 34.0) << told;
  EXPECT_GT(stops[1], 57.0) << told;
  EXPECT_LT(stops[1], 64.0) << told;
  EXPECT_EQ(told.find("silence"), std::string::npos) << told;
  EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
}

// A key while the server does not answer (stopped since the start, stopped
// mid-show, killed) ends the show within a second, the terminal restored.
TEST(ShowWithServer, KeyEndsTheShowWithinASecondWhateverTheServer) {
  std::string why;
  if (!tools_present(why)) GTEST_SKIP() << why;
  struct Case {
    const char* name;
    bool stopped_from_start;
    int mid_show_signal;  // sent two seconds into the show; 0: none
  };
  const Case cases[] = {{"stopped from the start", true, 0},
                        {"stopped mid-show", false, SIGSTOP},
                        {"killed mid-show", false, SIGKILL}};
  for (const Case& c : cases) {
    Server server;
    if (const std::string failure = server.start(); !failure.empty()) GTEST_SKIP() << failure;
    if (c.stopped_from_start) server.signal(SIGSTOP);
    Show show(server.environment(), server.dir() + "/show.err", false);
    const Clock::time_point start = Clock::now();
    while (!show.showing() && !show.exited() && since(start) < 60) show.pump(5);
    ASSERT_TRUE(show.showing()) << c.name;
    bool signalled = false;
    while (show.seconds_since_first_frame() < 3.5) {
      show.pump(5);
      if (!signalled && c.mid_show_signal != 0 && show.seconds_since_first_frame() > 2) {
        if (c.mid_show_signal == SIGKILL) {
          server.kill_server();
        } else {
          server.signal(c.mid_show_signal);
        }
        signalled = true;
      }
    }
    const Clock::time_point key = Clock::now();
    show.send("q");
    while (!show.exited() && since(key) < 10) show.pump(5);
    ASSERT_TRUE(show.exited()) << c.name;
    EXPECT_LT(std::chrono::duration<double>(show.exit_time() - key).count(), 1.0) << c.name;
    EXPECT_EQ(show.status(), 0) << c.name;
    EXPECT_TRUE(show.terminal_restored()) << c.name;
    const std::string told = read_text(server.dir() + "/show.err");
    EXPECT_EQ(told.rfind("qelv4: ", 0), 0u) << c.name << ": " << told;
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << c.name << ": " << told;
    server.signal(SIGCONT);
  }
}

}  // namespace

namespace {

// With no server at the start, the show runs in silence and tries again
// every two seconds; a server started later is taken up, and the line after
// the show says both.
TEST(ShowWithServer, AServerStartedLaterIsTakenUp) {
  std::string why;
  if (!tools_present(why)) GTEST_SKIP() << why;
  Server server;
  Show show(server.environment(), server.dir() + "/show.err", false);
  const Clock::time_point start = Clock::now();
  while (!show.showing() && !show.exited() && since(start) < 60) show.pump(5);
  ASSERT_TRUE(show.showing());
  while (show.seconds_since_first_frame() < 2.5) show.pump(5);
  if (const std::string failure = server.start(); !failure.empty()) GTEST_SKIP() << failure;
  ASSERT_EQ(server.record("late.raw"), "");
  const Clock::time_point started = Clock::now();
  while (since(started) < 4.5 && !show.exited()) show.pump(5);
  ASSERT_FALSE(show.exited()) << read_text(server.dir() + "/show.err");
  show.send("q");
  const Clock::time_point key = Clock::now();
  while (!show.exited() && since(key) < 10) show.pump(5);
  ASSERT_TRUE(show.exited());
  server.stop_recording();
  EXPECT_EQ(show.status(), 0);
  EXPECT_TRUE(show.terminal_restored());

  // Sound within the two seconds of a retry (and a little) of the server
  // being there.
  const Heard heard = listen(read_pcm(server.dir() + "/late.raw"));
  ASSERT_GE(heard.first, 0) << "no sound after the server started";
  EXPECT_LT(heard.first, rate * 3) << "the first sound came " << heard.first / double(rate) << " s in";
  const std::string told = read_text(server.dir() + "/show.err");
  EXPECT_EQ(told.rfind("qelv4: no sound at the start: the default ALSA device could not be opened", 0), 0u) << told;
  EXPECT_NE(told.find("; resumed at "), std::string::npos) << told;
  EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
}

// What a library writes on standard error while the show owns the terminal
// stays off the picture: it comes after the terminal is given back and the
// line about the sound, and it comes also when the show dies.
TEST(ShowOnTheTerminal, WhatLibrariesWriteComesAfterTheShowEvenWhenItDies) {
  const std::string said = "stand-in libasound: a word on standard error";
  const struct {
    const char* behaviour;
    bool dies;
  } cases[] = {{"says:0:500,fails:800", false}, {"says:0:500,aborts:800", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    Show show({"QELV4_LIBASOUND=" QELV4_STAND_IN_LIBRARY, std::string("QELV4_STAND_IN=") + c.behaviour,
               "PATH=/usr/bin:/bin"},
              "", false);
    show.keep_everything();
    const Clock::time_point start = Clock::now();
    while (!show.showing() && !show.exited() && since(start) < 60) show.pump(5);
    ASSERT_TRUE(show.showing());
    while (!show.exited() && show.seconds_since_first_frame() < 2) show.pump(5);
    if (!c.dies) show.send("q");
    const Clock::time_point key = Clock::now();
    while (!show.exited() && since(key) < 10) show.pump(5);
    ASSERT_TRUE(show.exited());
    show.read_on(c.dies ? 1000 : 100);
    const std::string& out = show.everything();
    const size_t word = out.find(said);
    ASSERT_NE(word, std::string::npos) << "the library's word was lost";
    EXPECT_EQ(out.find(said, word + 1), std::string::npos) << "said twice";
    // No frame after it.
    EXPECT_EQ(out.find("\x1b[?2026l", word), std::string::npos) << "said during the show";
    if (c.dies) {
      EXPECT_NE(show.status(), 0);
      // The show left the terminal on the alternate screen; the word is
      // written on the normal one, where it stays.
      EXPECT_LT(out.rfind("\x1b[?1049l", word), word);
      EXPECT_GT(out.rfind("\x1b[?1049l", word), out.rfind("\x1b[?1049h", word));
    } else {
      EXPECT_EQ(show.status(), 0);
      const size_t normal_screen = out.rfind("\x1b[?1049l");
      const size_t sound_line = out.find("qelv4: sound stopped at ");
      ASSERT_NE(normal_screen, std::string::npos);
      EXPECT_LT(normal_screen, sound_line);
      EXPECT_LT(sound_line, word);
    }
  }
}

}  // namespace

namespace {

// A library that will not stop talking costs a bounded amount: the first
// 64 KiB are written after the show, and the rest is counted.
TEST(ShowOnTheTerminal, WhatIsHeldIsBoundedAndTheRestCounted) {
  char dir[] = "/tmp/qelv4-chatter-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string error_file = std::string(dir) + "/show.err";
  {
    Show show({"QELV4_LIBASOUND=" QELV4_STAND_IN_LIBRARY, "QELV4_STAND_IN=chatters:0:500", "PATH=/usr/bin:/bin"},
              error_file, false);
    const Clock::time_point start = Clock::now();
    while (!show.showing() && !show.exited() && since(start) < 60) show.pump(5);
    ASSERT_TRUE(show.showing());
    while (!show.exited() && show.seconds_since_first_frame() < 1) show.pump(5);
    show.send("q");
    const Clock::time_point key = Clock::now();
    while (!show.exited() && since(key) < 10) show.pump(5);
    ASSERT_TRUE(show.exited());
    EXPECT_EQ(show.status(), 0);
  }
  const std::string told = read_text(error_file);
  const std::string note = "qelv4: and 62464 more bytes written to standard error during the show\n";
  ASSERT_EQ(told.size(), 65536 + note.size());
  EXPECT_EQ(told.rfind("stand-in libasound: line 0000 ", 0), 0u);
  EXPECT_EQ(told.substr(65536), note);
  (void)std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

}  // namespace
