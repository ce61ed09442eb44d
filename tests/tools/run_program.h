// Runs a program with an argument vector (no shell in between) and gives
// back its exit status and what it wrote on each stream.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

struct ProgramRun {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out, err;
};

inline std::string slurp_file(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

// Standard input is /dev/null; `out_path` may name where standard output
// goes (/dev/full, say) instead of a capture file.
inline ProgramRun run_program(const std::vector<std::string>& args, const char* out_path = nullptr) {
  char out_name[] = "/tmp/qelv4-run-out-XXXXXX";
  char err_name[] = "/tmp/qelv4-run-err-XXXXXX";
  const int out_fd = mkstemp(out_name);
  const int err_fd = mkstemp(err_name);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out_path != nullptr) {
    posix_spawn_file_actions_addopen(&actions, 1, out_path, O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  }
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ProgramRun run;
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(out_fd);
  close(err_fd);
  run.out = slurp_file(out_name);
  run.err = slurp_file(err_name);
  unlink(out_name);
  unlink(err_name);
  return run;
}

inline std::string tool_path(const std::string& name) {
  return std::string(QELV4_BINARY_DIR) + "/tools/" + name + "/" + name;
}
