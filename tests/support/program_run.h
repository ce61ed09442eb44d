// Runs other programs from a test, with no shell in between, and the
// private folders the tests make around them.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ProgramRun {
  // The exit status; 128 + n when signal n ended it (as a shell reports
  // it); -1 when it could not be started.
  int status = -1;
  std::string out, err;
};

struct RunOptions {
  // Runs in the child before exec (limits, umask).
  std::function<void()> in_child;
  // Where standard output goes instead of being captured (/dev/full, say).
  const char* out_path = nullptr;
};

// `argv[0]` is the program's path; standard input is /dev/null.
ProgramRun run_command(const std::vector<std::string>& argv, const RunOptions& options = {});

// The show itself, the build tree's qelv4, with these arguments.
ProgramRun run_show(const std::vector<std::string>& args, const std::function<void()>& in_child = {});

// A tool of the build tree by its name (tools/NAME/NAME).
std::string tool_path(const std::string& name);

// The names in a folder, sorted, dot files included.
std::vector<std::string> names_in(const std::string& folder);

// A fresh private folder under TMPDIR (else /tmp), removed with everything
// in it when it goes; empty path() when none could be made.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const char* prefix = "qelv4-test");
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> names() const { return names_in(path_); }
  // Leaves the folder in place when it goes (for looking at after a run).
  void keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};
