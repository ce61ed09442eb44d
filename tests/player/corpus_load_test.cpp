// Every file of the outside corpus either loads into a Song that keeps the
// player's invariants or is cleanly rejected, with and without a sample
// generator; real songs must load.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "loader_invariants.h"
#include "support/child_process.h"
#include "support/xm_corpus.h"
#include "support/xm_writer.h"

namespace {

namespace fs = std::filesystem;

const fs::path corpus_root = xm_corpus_root();

std::vector<fs::path> corpus_files(const std::string& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(corpus_root / folder, error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Writes a recognisable ramp over exactly the bytes it is asked for; the
// address sanitizer catches a buffer shorter than byte_count.
void ramp_generator(uint8_t* buffer, int byte_count, int, int, int) {
  for (int k = 0; k < byte_count; ++k) buffer[k] = static_cast<uint8_t>(k * 7);
}

struct CorpusCase {
  const char* folder;
  bool must_load;  // real songs: a rejection would be a loader fault
};

class CorpusLoad : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(CorpusLoad, LoadsWithInvariantsOrIsRejected) {
  REQUIRE_XM_CORPUS(corpus_root);
  std::vector<fs::path> files = corpus_files(GetParam().folder);
  ASSERT_FALSE(files.empty()) << "no files in " << GetParam().folder;
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    std::vector<uint8_t> bytes = read_bytes(path.string());
    for (SampleGenCallback generator : {SampleGenCallback{nullptr}, &ramp_generator}) {
      Song* song = xm_load(bytes, generator);
      if (GetParam().must_load) {
        EXPECT_NE(song, nullptr) << "a real song was rejected";
      }
      if (song == nullptr) continue;
      EXPECT_EQ(song_invariant_violation(*song), "");
      EXPECT_TRUE(module_free(song));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, CorpusLoad,
                         ::testing::Values(CorpusCase{"edge", false}, CorpusCase{"malformed", false},
                                           CorpusCase{"songs", true}),
                         [](const auto& info) { return std::string(info.param.folder); });

// The edge files are valid modules with odd but legal layouts (short order
// tables, unusual instrument header sizes); only the one that is not an XM
// at all may be rejected.
TEST(CorpusEdge, ValidModulesLoad) {
  REQUIRE_XM_CORPUS(corpus_root);
  for (const fs::path& path : corpus_files("edge")) {
    std::vector<uint8_t> bytes = read_bytes(path.string());
    bool is_xm = bytes.size() >= 17 && std::equal(bytes.begin(), bytes.begin() + 17, "Extended Module: ");
    Song* song = xm_load(bytes);
    EXPECT_EQ(song != nullptr, is_xm) << path.filename();
    module_free(song);
  }
}

// Header and first-sample values of the two real songs, read independently
// of this loader: a reading error that the test writer shares with the
// loader would show here.
TEST(CorpusSongs, HeaderAndFirstSampleAsStored) {
  struct Expected {
    const char* file;
    int song_length, restart, channels, patterns, instruments, flags, speed, bpm;
    uint32_t length, loop_start, loop_length;
    uint8_t loop_kind;
    int finetune, relative_note;
    uint16_t fadeout;
  };
  const Expected songs[] = {
      {"roadblas.xm", 41, 3, 4, 59, 33, 0, 3, 125, 830, 698, 128, 2, 0, 0, 0},
      {"xyce-dans_la_rue.xm", 45, 0, 22, 35, 11, 1, 3, 130, 4817, 0, 4817, 1, -28, 20, 256},
  };
  fs::path folder = corpus_root / "songs";
  REQUIRE_XM_CORPUS(folder);
  for (const Expected& e : songs) {
    SCOPED_TRACE(e.file);
    Song* song = xm_load(read_bytes((folder / e.file).string()));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->song_length, e.song_length);
    EXPECT_EQ(song->restart_position, e.restart);
    EXPECT_EQ(song->channel_count, e.channels);
    EXPECT_EQ(song->pattern_slots, e.patterns);
    EXPECT_EQ(song->instrument_count, e.instruments);
    EXPECT_EQ(song->flags, e.flags);
    EXPECT_EQ(song->default_speed, e.speed);
    EXPECT_EQ(song->default_bpm, e.bpm);
    EXPECT_EQ(song->patterns[0].rows, 64);
    const Instrument& first = song->instruments[0];
    EXPECT_EQ(first.sample_count, 1);
    EXPECT_EQ(first.fadeout, e.fadeout);
    const Sample& s = *first.samples[0];
    EXPECT_EQ(s.length, e.length);
    EXPECT_EQ(s.loop_start, e.loop_start);
    EXPECT_EQ(s.loop_length, e.loop_length);
    EXPECT_EQ(s.loop_kind, e.loop_kind);
    EXPECT_EQ(s.finetune, e.finetune);
    EXPECT_EQ(s.relative_note, e.relative_note);
    module_free(song);
  }
}

}  // namespace
