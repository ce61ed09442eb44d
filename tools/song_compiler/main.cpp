// song_compiler OUT.cpp SCORE_FOLDER: reads the score, refuses it when it
// breaks what the show relies on, and writes the packed module as C++ data.
#include <cstdio>
#include <fstream>

#include "song_compiler/score.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: song_compiler OUT.cpp SCORE_FOLDER\n");
    return 2;
  }
  Score score;
  std::string error;
  if (!load_score_folder(argv[2], score, error)) {
    std::fprintf(stderr, "song_compiler: %s\n", error.c_str());
    return 1;
  }
  const std::vector<std::string> faults = check_score(score);
  for (const std::string& fault : faults) std::fprintf(stderr, "song_compiler: %s\n", fault.c_str());
  if (!faults.empty()) return 1;

  const std::vector<uint8_t> module = write_xm(score);
  const std::vector<uint8_t> packed = rle_pack(module);
  const std::string tmp = std::string(argv[1]) + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary);
    out << packed_song_source(packed);
    if (!out) {
      std::fprintf(stderr, "song_compiler: cannot write %s\n", tmp.c_str());
      return 1;
    }
  }
#ifdef _WIN32
  std::remove(argv[1]);  // Windows renames onto no existing file
#endif
  if (std::rename(tmp.c_str(), argv[1]) != 0) {
    std::fprintf(stderr, "song_compiler: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("song_compiler: %zu bytes of module, %zu packed\n", module.size(), packed.size());
  return 0;
}
