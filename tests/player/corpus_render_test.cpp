// Every file of the external corpus that loads is played for a few seconds
// through the real block renderer: under the sanitizers this proves that no
// module, however odd, makes the player read or write out of bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "data/embedded_files.h"
#include "player/audio_output.h"
#include "player/offline_render.h"
#include "support/child_process.h"
#include "support/xm_corpus.h"

namespace {

namespace fs = std::filesystem;

const fs::path corpus = xm_corpus_root();

std::vector<fs::path> corpus_files() {
  std::vector<fs::path> files;
  std::error_code error;
  // The error_code overloads report a failure through error instead of throwing, so a missing
  // folder gives an empty list and a failure midway ends the walk with the files found so far.
  for (fs::recursive_directory_iterator it(corpus, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file() && it->path().extension() == ".xm") files.push_back(it->path());
  }
  // Directory order is unspecified; sorting keeps the playing order the same from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

bool sum_levels(void* context, const int16_t* frames, int count) {
  auto* sum = static_cast<int64_t*>(context);
  // A frame is a left and a right value, hence 2 * count; the negation is done in int, so -32768
  // becomes 32768 without overflow.
  for (int i = 0; i < 2 * count; ++i) *sum += frames[i] < 0 ? -frames[i] : frames[i];
  return true;
}

TEST(CorpusRender, EveryLoadableFilePlays) {
  REQUIRE_XM_CORPUS(corpus);
  const std::vector<fs::path> files = corpus_files();
  ASSERT_FALSE(files.empty()) << "no XM files in " << corpus.string();
  // audio_open fails unless the file callbacks are set first.
  set_file_callbacks(file_open, file_close, file_read, file_seek, file_tell);
  audio_use_manual_device();
  ASSERT_TRUE(audio_open(44100));
  int played = 0;
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.string());
    std::vector<uint8_t> bytes = read_bytes(path.string());
    embedded_file_register("XM.XM", bytes.data(), static_cast<int>(bytes.size()));
    Song* song = module_load("XM.XM", nullptr);
    // The registration holds a pointer into bytes, which dies with this iteration, so it is
    // replaced before the continue below can be reached.
    embedded_file_register("XM.XM", nullptr, 0);
    if (song == nullptr) continue;
    const bool full_song = path.parent_path().filename() == "songs";
    const uint64_t frames = (full_song ? 8 : 3) * 44100;
    int64_t level = 0;
    // With false the render does not stop where the song repeats, so even a very short tune must
    // deliver the full 132300 or 352800 frames.
    EXPECT_EQ(render_offline(song, frames, false, sum_levels, &level), frames);
    if (full_song) {
      EXPECT_GT(level, 0);
    }
    EXPECT_TRUE(module_free(song));
    ++played;
  }
  audio_close();
  // Rejected files are skipped silently; without this check a loader that refused everything would
  // pass.
  EXPECT_GT(played, 0);
}

}  // namespace
