// The one writer of output files: a finished file appears whole under its
// name, a failed one leaves nothing new behind (the old file included), and
// a stream is written in place with its failure still reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files/output_file.h"
#include "files/png_writer.h"
#include "files/wav_writer.h"
#include "program_run.h"

namespace {

using Names = std::vector<std::string>;

TEST(OutputFile, ReplacesWholeOnlyOnCommit) {
  TemporaryFolder folder;
  const std::string path = folder / "out.bin";
  ASSERT_TRUE(write_file_atomically(path, "old", 3));
  {
    OutputFile file(path);
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write("new data", 8));
    // Until the commit the old file is what readers see.
    EXPECT_EQ(read_whole_file(path), "old");
    EXPECT_EQ(folder.names().size(), 2u);
    ASSERT_TRUE(file.rewrite(0, "N", 1));
    ASSERT_TRUE(file.commit());
  }
  EXPECT_EQ(read_whole_file(path), "New data");
  EXPECT_EQ(folder.names(), Names{"out.bin"});

  {
    OutputFile abandoned(path);
    ASSERT_TRUE(abandoned.open());
    abandoned.write("half", 4);
  }  // gone without commit: discarded
  EXPECT_EQ(read_whole_file(path), "New data");
  EXPECT_EQ(folder.names(), Names{"out.bin"});
}

TEST(OutputFile, ModeFollowsTheUmaskAndLinksKeepPointing) {
  TemporaryFolder folder;
  const mode_t old_mask = umask(027);
  ASSERT_TRUE(write_file_atomically(folder / "a", "x", 1));
  umask(old_mask);
  struct stat st {};
  ASSERT_EQ(stat((folder / "a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  ASSERT_EQ(symlink("a", (folder / "link").c_str()), 0);
  ASSERT_TRUE(write_file_atomically(folder / "link", "through", 7));
  struct stat link {};
  ASSERT_EQ(lstat((folder / "link").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(read_whole_file(folder / "a"), "through");
}

TEST(OutputFile, FailuresNameTheFileAndTheReasonAndLeaveNothing) {
  TemporaryFolder folder;
  std::string error;
  EXPECT_FALSE(write_file_atomically(folder / "missing/x", "x", 1, &error));
  EXPECT_NE(error.find(folder / "missing/x"), std::string::npos) << error;
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;

  EXPECT_FALSE(write_file_atomically(folder.path(), "x", 1, &error));
  EXPECT_NE(error.find("directory"), std::string::npos) << error;

  // A device: written in place, and its failure is reported.
  EXPECT_FALSE(write_file_atomically("/dev/full", "x", 1, &error));
  EXPECT_NE(error.find("/dev/full: No space left"), std::string::npos) << error;
  EXPECT_TRUE(write_file_atomically("/dev/null", "x", 1));

  // The writers the tools call return false with the reason kept.
  EXPECT_FALSE(write_png_rgb("/dev/full", 1, 1, {1, 2, 3}));
  EXPECT_NE(last_output_error().find("/dev/full"), std::string::npos);
  const int16_t samples[2] = {1, 2};
  EXPECT_FALSE(write_wav16("/dev/full", 2, 44100, samples, 1));
  EXPECT_EQ(folder.names(), Names{});
}

TEST(OutputFile, FileSizeLimitLeavesTheOldFileAndNoTemporary) {
  TemporaryFolder folder;
  const std::string path = folder / "big.wav";
  ASSERT_TRUE(write_file_atomically(path, "old", 3));
  // In a child: the limit and the signal disposition are process-wide.
  const pid_t pid = fork();
  if (pid == 0) {
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    const std::vector<int16_t> samples(2 * 44100, 7);
    const bool ok = write_wav16(path, 2, 44100, samples.data(), 44100);
    const bool named = last_output_error().find("File too large") != std::string::npos;
    _exit(!ok && named ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_whole_file(path), "old");
  EXPECT_EQ(folder.names(), Names{"big.wav"});
}

TEST(OutputFile, ProgramReportsAFailedOutputWithExitOne) {
  TemporaryFolder folder;
  const ProgramRun limited = run_program({"--export-xm", folder / "song.xm"}, [] {
    rlimit limit{100000, 100000};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(limited.status, 1);
  EXPECT_EQ(limited.err, "qelv4: cannot write " + (folder / "song.xm") + ": File too large\n");
  EXPECT_EQ(folder.names(), Names{});

  const ProgramRun full = run_program({"--export-xm", "/dev/full"});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "qelv4: cannot write /dev/full: No space left on device\n");

  // Standard output as "-": streamed, the whole module.
  const ProgramRun piped = run_program({"--export-xm", "-"});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out.rfind("Extended Module: ", 0), 0u);
  EXPECT_GT(piped.out.size(), 100000u);
}

TEST(OutputFile, InterruptedRecordingLeavesNoFile) {
  TemporaryFolder folder;
  const ProgramRun stopped = run_program({"--cast", folder / "show.cast", "--wav", folder / "show.wav"}, [] {
    const pid_t program = getpid();
    if (fork() == 0) {
      usleep(1500 * 1000);
      kill(program, SIGTERM);
      _exit(0);
    }
  });
  EXPECT_EQ(stopped.status, 1);
  EXPECT_NE(stopped.err.find("interrupted"), std::string::npos) << stopped.err;
  EXPECT_EQ(folder.names(), Names{});
}

}  // namespace
