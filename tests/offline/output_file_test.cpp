// The one writer of output files: a finished file appears whole under its
// name, a failed one leaves nothing new behind (the old file included), and
// a stream is written in place with its failure still reported.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

#include "files/output_file.h"
#include "files/png_writer.h"
#include "files/wav_writer.h"
#include "support/child_process.h"
#include "support/program_run.h"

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
    // Until the commit the old file is what readers see, and the new one
    // is hidden under a name that says whose it is.
    EXPECT_EQ(read_text(path), "old");
    ASSERT_EQ(folder.names().size(), 2u);
    EXPECT_EQ(folder.names()[0].rfind(".out.bin.qelv4-", 0), 0u) << folder.names()[0];
    ASSERT_TRUE(file.rewrite(0, "N", 1));
    ASSERT_TRUE(file.commit());
  }
  EXPECT_EQ(read_text(path), "New data");
  EXPECT_EQ(folder.names(), Names{"out.bin"});

  {
    OutputFile abandoned(path);
    ASSERT_TRUE(abandoned.open());
    abandoned.write("half", 4);
  }  // gone without commit: discarded
  EXPECT_EQ(read_text(path), "New data");
  EXPECT_EQ(folder.names(), Names{"out.bin"});
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool is_link(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(OutputFile, ReplacingKeepsTheModeAndWritesThroughLinks) {
  TemporaryFolder folder;
  // A new file: the mode the umask gives; a replaced one keeps its own.
  const mode_t old_mask = umask(027);
  ASSERT_TRUE(write_file_atomically(folder / "a", "x", 1));
  umask(old_mask);
  EXPECT_EQ(mode_of(folder / "a"), 0640u);
  ASSERT_EQ(chmod((folder / "a").c_str(), 0600), 0);
  ASSERT_TRUE(write_file_atomically(folder / "a", "again", 5));
  EXPECT_EQ(mode_of(folder / "a"), 0600u);

  // A link (also through another link) stays a link, and the file it points
  // to is replaced, keeping its mode.
  ASSERT_EQ(symlink("a", (folder / "link").c_str()), 0);
  ASSERT_EQ(symlink("link", (folder / "link2").c_str()), 0);
  ASSERT_TRUE(write_file_atomically(folder / "link2", "through", 7));
  EXPECT_TRUE(is_link(folder / "link"));
  EXPECT_TRUE(is_link(folder / "link2"));
  EXPECT_EQ(read_text(folder / "a"), "through");
  EXPECT_EQ(mode_of(folder / "a"), 0600u);

  // A link that points nowhere yet: the file is made where it points.
  ASSERT_EQ(mkdir((folder / "sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("sub/new", (folder / "dangling").c_str()), 0);
  ASSERT_TRUE(write_file_atomically(folder / "dangling", "made", 4));
  EXPECT_TRUE(is_link(folder / "dangling"));
  EXPECT_EQ(read_text(folder / "sub/new"), "made");

  // A hard link is another name of the old file: it keeps the old contents
  // (the manual page says so), while the name written gets the new file.
  ASSERT_EQ(link((folder / "a").c_str(), (folder / "hard").c_str()), 0);
  ASSERT_TRUE(write_file_atomically(folder / "a", "new", 3));
  EXPECT_EQ(read_text(folder / "a"), "new");
  EXPECT_EQ(read_text(folder / "hard"), "through");
  EXPECT_EQ(folder.names(), (Names{"a", "dangling", "hard", "link", "link2", "sub"}));
  EXPECT_EQ(names_in(folder / "sub"), Names{"new"});
}

TEST(OutputFile, OneFileIsKnownByAllItsNames) {
  TemporaryFolder folder;
  ASSERT_TRUE(write_file_atomically(folder / "x", "x", 1));
  ASSERT_EQ(mkdir((folder / "d").c_str(), 0755), 0);
  ASSERT_EQ(symlink("x", (folder / "to_x").c_str()), 0);
  ASSERT_EQ(symlink("d/new", (folder / "to_new").c_str()), 0);
  ASSERT_EQ(link((folder / "x").c_str(), (folder / "hard").c_str()), 0);
  const std::string f = folder.path();
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {f + "/x", f + "/./x", true},
      {f + "/x", f + "//x", true},
      {f + "/x", f + "/d/../x", true},
      {f + "/x", f + "/to_x", true},
      {f + "/x", f + "/hard", true},
      {f + "/d/new", f + "/d//new", true},   // neither exists yet
      {f + "/d/new", f + "/to_new", true},   // a link to a file not made yet
      {f + "/x", f + "/d/x", false},
      {f + "/x", f + "/y", false},
      {"-", "-", true},
      {"-", f + "/x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(same_output(c.a, c.b), c.same) << c.a << " " << c.b;
  // Relative to the working folder as the program gets them.
  const std::string here = std::filesystem::current_path().string();
  ASSERT_EQ(chdir(f.c_str()), 0);
  EXPECT_TRUE(same_output("x", "./x"));
  EXPECT_TRUE(same_output("x", f + "/x"));
  EXPECT_TRUE(same_output("new", "d/../new"));
  ASSERT_EQ(chdir(here.c_str()), 0);
}

TEST(OutputFile, BinaryDataIsNotWrittenOntoATerminal) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  std::string error;
  EXPECT_FALSE(write_file_atomically(terminal, "\x01\x02", 2, &error));
  EXPECT_NE(error.find("terminal"), std::string::npos) << error;
  // Text is for terminals.
  OutputFile text(terminal, OutputFile::Content::text);
  EXPECT_TRUE(text.open() && text.write("ok", 2) && text.commit()) << text.error();
  char seen[8] = {};
  EXPECT_EQ(read(master, seen, sizeof seen), 2);

  // The program's own standard output on a terminal: refused, nothing made.
  const ProgramRun on_terminal = run_show({"--export-xm", "-"}, [&] {
    const int fd = open(terminal.c_str(), O_WRONLY);
    dup2(fd, 1);
  });
  EXPECT_EQ(on_terminal.status, 1);
  EXPECT_EQ(on_terminal.err,
            "qelv4: cannot write standard output: it is a terminal, and this is binary data (redirect it to a "
            "file or a pipe)\n");
  close(master);
}

TEST(OutputFile, GzipIsTheWholeDataInOneStream) {
  // Several chunks' worth of repetitive text, written in uneven pieces, so
  // that matches reach across the cuts between chunks.
  std::string data;
  for (int i = 0; data.size() < 3500000; ++i)
    data += "[" + std::to_string(i * 33) + ", \"o\", \"\\u001b[" + std::to_string(i % 50) + ";" +
            std::to_string(i * 7 % 80) + "H\\u001b[3" + std::to_string(i % 8) + "m" + std::string(i % 23, '#') + "\"]\n";
  TemporaryFolder folder;
  OutputFile file(folder / "a.gz");
  file.compress_gzip(9);
  ASSERT_TRUE(file.open());
  for (size_t at = 0, step = 1; at < data.size(); at += step, step = step * 3 % 100003 + 1)
    ASSERT_TRUE(file.write(data.data() + at, std::min(step, data.size() - at)));
  EXPECT_FALSE(file.rewrite(0, "x", 1));
  ASSERT_TRUE(file.commit()) << file.error();
  const std::string packed = read_text(folder / "a.gz");
  EXPECT_LT(packed.size(), data.size() / 10);

  z_stream z{};
  ASSERT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  std::string out(data.size() + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // Z_STREAM_END only after the trailer's CRC and length have matched.
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u);
  out.resize(z.total_out);
  inflateEnd(&z);
  EXPECT_TRUE(out == data);
}

TEST(OutputFile, FailuresNameTheFileAndTheReasonAndLeaveNothing) {
  TemporaryFolder folder;
  std::string error;
  EXPECT_FALSE(write_file_atomically(folder / "missing/x", "x", 1, &error));
  EXPECT_NE(error.find(folder / "missing/x"), std::string::npos) << error;
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;

  // The target exists but is a folder, so the write must fail with a reason that says so.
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
  EXPECT_EQ(read_text(path), "old");
  EXPECT_EQ(folder.names(), Names{"big.wav"});
}

TEST(OutputFile, ProgramReportsAFailedOutputWithExitOne) {
  TemporaryFolder folder;
  const ProgramRun limited = run_show({"--export-xm", folder / "song.xm"}, [] {
    rlimit limit{100000, 100000};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(limited.status, 1);
  EXPECT_EQ(limited.err, "qelv4: cannot write " + (folder / "song.xm") + ": File too large\n");
  EXPECT_EQ(folder.names(), Names{});

  const ProgramRun full = run_show({"--export-xm", "/dev/full"});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "qelv4: cannot write /dev/full: No space left on device\n");

  // Standard output as "-": streamed, the whole module.
  const ProgramRun piped = run_show({"--export-xm", "-"});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out.rfind("Extended Module: ", 0), 0u);
  EXPECT_GT(piped.out.size(), 100000u);
  // /dev/stdout is a link whose text is no path ("pipe:[...]"): it is the
  // pipe, written in place, not a name to make a file under.
  const ProgramRun by_name = run_show({"--export-xm", "/dev/stdout"});
  EXPECT_EQ(by_name.status, 0) << by_name.err;
  EXPECT_TRUE(by_name.out == piped.out);
}

TEST(OutputFile, InterruptedRecordingLeavesNothingAndExitsAsTheSignalSays) {
  TemporaryFolder folder;
  const ProgramRun stopped = run_show(
      {"--cast", folder / "show.cast", "--wav", folder / "show.wav", "--frames", folder / "frames"}, [] {
        const pid_t program = getpid();
        if (fork() == 0) {
          usleep(1500 * 1000);
          kill(program, SIGINT);
          _exit(0);
        }
      });
  EXPECT_EQ(stopped.status, 128 + SIGINT);
  EXPECT_EQ(stopped.err, "qelv4: interrupted; the files not yet complete are removed\n");
  // The frames' folder too: the run made it.
  EXPECT_EQ(folder.names(), Names{});
}

// Outputs that cannot all be written as asked are refused before anything
// is: the folder is as it was.
TEST(OutputFile, ProgramRefusesOutputsThatAreOneFileAndTimesPastTheEnd) {
  TemporaryFolder folder;
  ASSERT_TRUE(write_file_atomically(folder / "x", "old", 3));
  ASSERT_EQ(mkdir((folder / "d").c_str(), 0755), 0);
  ASSERT_EQ(symlink("x", (folder / "link").c_str()), 0);
  ASSERT_EQ(link((folder / "x").c_str(), (folder / "hard").c_str()), 0);
  const std::string x = folder / "x";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--wav", x, "--cast", folder / "./x"}, "--wav " + x + " and --cast " + (folder / "./x") + " name one file"},
      {{"--wav", folder / "d/y", "--cast", folder / "d//y"}, "name one file"},
      {{"--wav", x, "--export-xm", folder / "link"}, "name one file"},
      {{"--cast", folder / "hard", "--wav", x}, "name one file"},
      {{"--png", "1", x, "--png", "2", folder / "d/../x"}, "name one file"},
      {{"--frames", folder / "d", "--wav", folder / "d/"}, "name one file"},
      {{"--frames", folder / "d", "--png", "1", folder / "d/frame-00030.png"}, "is one of the frames of --frames"},
      // The show's length is known before it runs.
      {{"--png", "500", folder / "p.png"}, "--png: 500 s is after the show's end (its last frame is at 115.766 s)"},
      {{"--png", "115.77", folder / "p.png"}, "its last frame is at 115.766 s"},
      {{"--png", "116.5", folder / "p.png", "--fps", "2"}, "its last frame is at 116.000 s"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = run_show(c.args);
    EXPECT_EQ(run.status, 2) << c.args[1] << " " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.rfind("qelv4: ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
  EXPECT_EQ(folder.names(), (Names{"d", "hard", "link", "x"}));
  EXPECT_EQ(names_in(folder / "d"), Names{});
  EXPECT_EQ(read_text(x), "old");
}

}  // namespace
