// The outside XM corpus: public modules no one here wrote, kept beside the
// repository at ../shared/xm-corpus (XM_CORPUS names another place) and never
// copied into it. A checkout without it skips the tests that read it, saying
// why; under CI (CI set), where the corpus is provided, its absence is a
// failure rather than a quiet skip.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

inline std::filesystem::path xm_corpus_root() {
  if (const char* place = std::getenv("XM_CORPUS"); place && *place) return place;
  return std::filesystem::path(QELV4_SOURCE_DIR) / ".." / "shared" / "xm-corpus";
}

// In a test body: skips (or, under CI, fails) unless `folder` exists.
#define REQUIRE_XM_CORPUS(folder)                                                                     \
  do {                                                                                                \
    if (!std::filesystem::is_directory(folder)) {                                                     \
      if (std::getenv("CI")) FAIL() << "the XM corpus CI provides is missing: " << (folder);          \
      GTEST_SKIP() << "no outside XM corpus at " << (folder)                                          \
                   << " (public XM files kept beside the repository; see README, Tests)";             \
    }                                                                                                 \
  } while (0)
