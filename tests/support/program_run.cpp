/*
 * Runs a program to its end and collects its exit status and output, using files in a temporary
 * folder rather than pipes, so a child with much to say can't block on a full pipe. The folder is
 * created before the fork and removed on return, after its files have been read.
 */
#include "support/program_run.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/child_process.h"

ProgramRun run_command(const std::vector<std::string>& argv, const RunOptions& options) {
  TemporaryFolder streams("qelv4-run");
  const std::string out_path = streams / "out", err_path = streams / "err";
  ProgramRun run;
  if (argv.empty() || streams.path().empty()) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    const char* out_name = options.out_path ? options.out_path : out_path.c_str();
    const int out = open(out_name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0), dup2(out, 1), dup2(err, 2);
    // Called after the redirections, so a limit set here can't stop the capture files from being
    // opened.
    if (options.in_child) options.in_child();
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // No PATH search here, unlike spawn; a failed exec shows up as status 127.
    execv(args[0], args.data());
    _exit(127);
  }
  if (pid < 0) return run;
  int status = 0;
  waitpid(pid, &status, 0);
  // An exit code passes through unchanged, while death by signal 9 gives 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (!options.out_path) run.out = read_text(out_path);
  run.err = read_text(err_path);
  return run;
}

ProgramRun run_show(const std::vector<std::string>& args, const std::function<void()>& in_child) {
  std::vector<std::string> argv{QELV4_BINARY_DIR "/qelv4"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv, {in_child});
}

std::string tool_path(const std::string& name) {
  return std::string(QELV4_BINARY_DIR) + "/tools/" + name + "/" + name;
}

TemporaryFolder::TemporaryFolder(const char* prefix) {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp overwrites the six X's in this string, so afterwards it holds the real folder name.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  // The error code overload reports failures without throwing, which matters in a destructor.
  if (!path_.empty() && !kept_) std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}
