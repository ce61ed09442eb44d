/*
 * Runs helper programs for tests and reads back what they wrote. A forked child becomes the
 * program, with its output in a log, and the pid goes back to the caller, who hands it to the
 * ending helper to be stopped and reaped. The process half relies on POSIX calls and is left out
 * on Windows.
 */
#include "support/child_process.h"

#ifndef _WIN32  // the Windows build's tests use only the file readers
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef _WIN32
bool on_path(const char* name) {
  const char* path = std::getenv("PATH");
  std::stringstream list(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(list, dir, ':')) {
    if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

pid_t spawn(const std::vector<std::string>& args, const std::string& log) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) dup2(out, 1), dup2(out, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when exec fails; _exit keeps the child from running the test program's exit
    // handlers.
    _exit(127);
  }
  return pid;
}

void end_child(pid_t pid, int signal_number) {
  // A failed fork yields -1, and kill() with 0 or -1 would signal a whole group of processes.
  if (pid <= 0) return;
  kill(pid, SIGCONT);
  kill(pid, signal_number);
  for (int i = 0; i < 300; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

#endif

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<uint8_t> read_bytes(const std::string& path) {
  const std::string text = read_text(path);
  return {text.begin(), text.end()};
}
