// Runs the real program with arguments and collects what it said.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The names in a folder, sorted, dot files included.
std::vector<std::string> names_in(const std::string& folder);

struct ProgramRun {
  int status = -1;  // exit status; 128 + n when killed by signal n
  std::string out, err;
};

// `in_child`, when given, runs in the child before exec (limits, umask).
ProgramRun run_program(const std::vector<std::string>& args, const std::function<void()>& in_child = {});

// A fresh private folder, removed with everything in it when it goes.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> names() const { return names_in(path_); }

 private:
  std::string path_;
};

std::string read_whole_file(const std::string& path);
