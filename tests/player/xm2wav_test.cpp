// xm2wav end to end: the WAV it writes (format, length, which side a panned
// voice lands on), its one-line failures, the inputs it refuses before
// reading them whole, and an output that is complete or absent.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/program_run.h"
#include "support/xm_writer.h"

namespace {

namespace fs = std::filesystem;

// The path is pasted unquoted into a shell command, so the build folder's name must hold no spaces
// or shell characters.
const std::string tool = std::string(QELV4_BINARY_DIR) + "/tools/xm2wav/xm2wav";

class Xm2wavTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body. With an empty dir_, path() would name
  // files in the root folder.
  void SetUp() override {
    dir_ = folder_.path();
    ASSERT_FALSE(dir_.empty());
  }

  std::string path(const char* name) const { return dir_ + "/" + name; }

  // ASSERT_NE returns from this helper alone, so the calling test carries on after a failed open.
  // An empty vector still creates the file, or cuts an existing one to zero bytes.
  void write_file(const std::string& p, const std::vector<uint8_t>& bytes) const {
    FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  // Exit status and standard error of one run; `before` goes ahead of it
  // in the same shell (a ulimit).
  int run(const std::string& args, std::string* error_text = nullptr, const std::string& before = "") const {
    const std::string err = path("stderr.txt");
    // The shell reads the whole string: `before` needs its own separator ("ulimit -f 100; "), and
    // the 2> at the end binds to the last command when args contains a pipe.
    const int status = std::system((before + tool + " " + args + " 2>" + err).c_str());
    if (error_text != nullptr) {
      error_text->clear();
      if (FILE* f = std::fopen(err.c_str(), "r")) {
        char buf[1024];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) error_text->append(buf, n);
        std::fclose(f);
      }
    }
    // A shell ended by a signal gives -1, which matches no status the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }


  // The names in the test folder, to see that no temporary file is left.
  std::vector<std::string> names() const {
    std::vector<std::string> list;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      // run() creates stderr.txt itself, so listing it would make the folder look changed after
      // the first run.
      if (entry.path().filename() != "stderr.txt") list.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified; sorting lets two listings be compared with ==.
    std::sort(list.begin(), list.end());
    return list;
  }

  TemporaryFolder folder_{"qelv4-xm2wav"};
  std::string dir_;
};

struct Wav {
  int channels = 0, rate = 0, bits = 0;
  std::vector<int16_t> samples;
};

// Accepts just the plain layout of a 44-byte header followed by the data, and returns a zeroed Wav
// for anything else. One second of 16-bit stereo at 44100 Hz has 176400 data bytes, a RIFF length
// of 176436 and a file size of 176444. A header with open-ended lengths fails these checks, so the
// pipe test compares raw bytes instead.
Wav read_wav(const std::string& p) {
  Wav wav;
  std::vector<uint8_t> b;
  if (FILE* f = std::fopen(p.c_str(), "rb")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
  }
  if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVEfmt ", 8) != 0) {
    return wav;
  }
  // Little-endian read. The top byte is widened to uint32_t first because a shift by 24 in int
  // could reach the sign bit.
  auto u32 = [&](size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; };
  wav.channels = b[22] | b[23] << 8;
  wav.rate = static_cast<int>(u32(24));
  wav.bits = b[34] | b[35] << 8;
  const uint32_t data_bytes = u32(40);
  if (std::memcmp(b.data() + 36, "data", 4) != 0 || 44 + data_bytes != b.size() || u32(4) != 36 + data_bytes) {
    return Wav{};
  }
  wav.samples.resize(data_bytes / 2);
  std::memcpy(wav.samples.data(), b.data() + 44, data_bytes);
  return wav;
}

// One channel playing a looped square wave, 50 points at 9000 and 50 at -9000, so the note does
// not run out however long the render is. Every order entry is pattern 0, so `orders` sets the
// song's length in repeats of the same 16 rows.
XmModule tone_module(uint8_t panning, int orders = 1) {
  XmModule m;
  m.channels = 1;
  m.orders.assign(orders, 0);
  m.patterns.push_back({.rows = 16});
  XmInstrument& ins = m.instruments.emplace_back();
  XmSample s;
  s.sixteen_bit = true;
  for (int i = 0; i < 100; ++i) s.points.push_back(static_cast<int16_t>(i < 50 ? 9000 : -9000));
  s.loop = XmLoop::forward;
  s.loop_length = 100;
  s.panning = panning;
  ins.samples.push_back(s);
  m.set_cell(0, 0, 0, {.note = 49, .instrument = 1});
  return m;
}

TEST_F(Xm2wavTest, PanningZeroIsLeftAndFullIsRight) {
  struct Case {
    uint8_t panning;
    bool left, right;
  } cases[] = {{0, true, false}, {255, false, true}, {128, true, true}};
  for (const Case& c : cases) {
    write_file(path("in.xm"), xm_write(tone_module(c.panning)));
    ASSERT_EQ(run("--seconds 1 " + path("in.xm") + " " + path("out.wav")), 0);
    const Wav wav = read_wav(path("out.wav"));
    ASSERT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.rate, 44100);
    EXPECT_EQ(wav.bits, 16);
    ASSERT_EQ(wav.samples.size(), 2u * 44100);
    int64_t left = 0, right = 0;
    for (size_t i = 0; i < wav.samples.size(); i += 2) {
      // The wave swings evenly about zero, so plain sums could cancel; absolute values add up to
      // zero only when every sample on that side is zero.
      left += std::abs(wav.samples[i]);
      right += std::abs(wav.samples[i + 1]);
    }
    EXPECT_EQ(left > 0, c.left) << int(c.panning);
    EXPECT_EQ(right > 0, c.right) << int(c.panning);
  }
}

TEST_F(Xm2wavTest, DefaultLengthEndsWhereTheSongRepeats) {
  write_file(path("in.xm"), xm_write(tone_module(128, 2)));
  ASSERT_EQ(run(path("in.xm") + " " + path("out.wav")), 0);
  const Wav wav = read_wav(path("out.wav"));
  // Two orders of 16 rows of 6 ticks of 882 frames, cut to whole blocks.
  const size_t song = 2 * 16 * 6 * 882;
  const size_t frames = wav.samples.size() / 2;
  // The song is 169344 frames, so 168461 to 169344 pass: up to 883 frames may be missing, but none
  // may be added. An unreadable WAV has 0 frames and fails the lower bound.
  EXPECT_LE(frames, song);
  EXPECT_GT(frames, song - 884);
}

TEST_F(Xm2wavTest, FailuresAreOneLineAndStatusOne) {
  write_file(path("text.xm"), {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'u', 'l', 'e'});
  write_file(path("ok.xm"), xm_write(tone_module(128)));
  XmModule crowded = tone_module(128);
  // Seventeen copies of the sample, one more than the limit quoted in the message below.
  crowded.instruments[0].samples.resize(17, crowded.instruments[0].samples[0]);
  crowded.instruments[0].name = "pad";
  write_file(path("crowded.xm"), xm_write(crowded));
  // Status 1 is for files that cannot be read, played or written, status 2 for a command line that
  // is itself wrong.
  struct Case {
    std::string args;
    int status;
  } cases[] = {
      {path("missing.xm") + " " + path("out.wav"), 1},
      {path("text.xm") + " " + path("out.wav"), 1},
      {path("ok.xm") + " " + path("no/such/dir/out.wav"), 1},
      {path("ok.xm"), 2},
      {"--seconds -3 " + path("ok.xm") + " " + path("out.wav"), 2},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(run(c.args, &error), c.status) << c.args;
    ASSERT_FALSE(error.empty()) << c.args;
    // The first newline must also be the last character, which means exactly one line. The check
    // for empty text has to come first: on an empty string find() gives npos and size() - 1 wraps
    // to the same value, so silence would pass.
    EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
  }
  // A module refused for what it holds says where in it to look.
  std::string error;
  EXPECT_EQ(run(path("crowded.xm") + " " + path("out.wav"), &error), 1);
  EXPECT_EQ(error, "xm2wav: " + path("crowded.xm") +
                       " cannot be played: instrument 1 (\"pad\") has 17 samples; at most 16 are allowed\n");
}

TEST_F(Xm2wavTest, RefusesItsInputAsOutputUnderAnyName) {
  write_file(path("in.xm"), xm_write(tone_module(128)));
  const std::vector<uint8_t> module = read_bytes(path("in.xm"));
  ASSERT_EQ(::link(path("in.xm").c_str(), path("hard.wav").c_str()), 0);
  // The link target is relative to the folder holding the link, so it resolves to the in.xm beside
  // it.
  ASSERT_EQ(::symlink("in.xm", path("soft.wav").c_str()), 0);
  // Four names for one file. Comparing the path text would catch just the first; the others need
  // the files themselves compared. The bytes are checked after each run because opening the output
  // for writing could already have emptied the module.
  for (const std::string& out : {path("in.xm"), dir_ + "/./in.xm", path("hard.wav"), path("soft.wav")}) {
    std::string error;
    EXPECT_EQ(run(path("in.xm") + " " + out, &error), 1) << out;
    EXPECT_NE(error.find("input"), std::string::npos) << error;
    EXPECT_EQ(read_bytes(path("in.xm")), module) << out;
  }
}

TEST_F(Xm2wavTest, RefusesWhatIsNoModuleOrTooLargeWithoutReadingItWhole) {
  // A sparse file one byte past the loader's limit: refused from its size
  // alone. /dev/zero never ends: refused from its first bytes.
  const std::string sparse = path("huge.xm");
  write_file(sparse, {});
  // truncate() needs an existing file, hence the empty write before it. It extends the length to
  // 2^31 bytes without writing any data.
  ASSERT_EQ(::truncate(sparse.c_str(), 0x80000000LL), 0);
  struct Case {
    std::string in;
    const char* message;
  } cases[] = {{sparse, "too large"}, {"/dev/zero", "not an XM module"}};
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(run(c.in + " " + path("out.wav"), &error), 1) << c.in;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(path("out.wav"))) << c.in;
  }
}

TEST_F(Xm2wavTest, AFailedWriteLeavesNoFileAndKeepsTheOldOne) {
  write_file(path("in.xm"), xm_write(tone_module(128)));
  write_file(path("out.wav"), {'o', 'l', 'd'});
  const std::vector<std::string> before = names();
  // Five seconds are 882 KB of PCM, past a limit of 100 blocks of 512 bytes.
  std::string error;
  // Crossing the limit raises SIGXFSZ, whose default action kills the process. Status 1 with this
  // message requires the tool to outlive the signal and report the failed write.
  EXPECT_EQ(run("--seconds 5 " + path("in.xm") + " " + path("out.wav"), &error, "ulimit -f 100; "), 1);
  EXPECT_NE(error.find(path("out.wav") + ": File too large"), std::string::npos) << error;
  EXPECT_EQ(read_bytes(path("out.wav")), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(names(), before);

  // /dev/full opens normally and fails on writing, so this reaches the error path for a full disk
  // without filling one.
  EXPECT_EQ(run("--seconds 1 " + path("in.xm") + " /dev/full", &error), 1);
  EXPECT_NE(error.find("/dev/full: No space left"), std::string::npos) << error;
}

TEST_F(Xm2wavTest, APipeGetsTheSameSamplesAfterAnOpenEndedHeader) {
  write_file(path("in.xm"), xm_write(tone_module(128)));
  ASSERT_EQ(run("--seconds 1 " + path("in.xm") + " " + path("file.wav")), 0);
  // The status here is that of cat, the last command in the pipeline; the size and byte
  // comparisons below are what test the tool's output.
  ASSERT_EQ(run("--seconds 1 " + path("in.xm") + " /dev/stdout | cat >" + path("piped.wav")), 0);
  const std::vector<uint8_t> file = read_bytes(path("file.wav"));
  std::vector<uint8_t> piped = read_bytes(path("piped.wav"));
  ASSERT_EQ(piped.size(), file.size());
  // The lengths a pipe cannot go back to fill in say "to the end".
  for (size_t at : {4, 40}) {
    // The AND of four bytes is 0xff only if each of them is 0xff. The real lengths are then copied
    // over the RIFF length at 4 and the data length at 40, so that everything else must match byte
    // for byte.
    EXPECT_EQ(piped[at] & piped[at + 1] & piped[at + 2] & piped[at + 3], 0xff) << at;
    std::copy(file.begin() + at, file.begin() + at + 4, piped.begin() + at);
  }
  EXPECT_EQ(piped, file);
}

}  // namespace
