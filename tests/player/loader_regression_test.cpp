// Inputs the loader's fuzzer once crashed or broke an invariant with; each
// must now load into a Song that keeps the invariants or be rejected.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "loader_invariants.h"
#include "support/xm_writer.h"

namespace {

void touching_generator(uint8_t* buffer, int byte_count, int, int, int) {
  buffer[0] = 0x55;
  buffer[byte_count - 1] = 0xaa;
}

TEST(LoaderRegressions, FuzzerFindsLoadCleanlyOrAreRejected) {
  namespace fs = std::filesystem;
  fs::path folder = fs::path(QELV4_SOURCE_DIR) / "tests" / "player" / "regressions";
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) files.push_back(entry.path());
  if (files.empty()) GTEST_SKIP() << "no regression inputs in " << folder;
  std::sort(files.begin(), files.end());
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (SampleGenCallback generator : {SampleGenCallback{nullptr}, &touching_generator}) {
      Song* song = xm_load(bytes, generator);
      if (song) {
        EXPECT_EQ(song_invariant_violation(*song), "");
      }
      module_free(song);
    }
  }
}

}  // namespace
