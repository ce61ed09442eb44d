// font_compiler ART.txt OUT.cpp     compiles the glyph art into glyph_font
// font_compiler --coverage ART.txt  prints each glyph's quadrant coverage
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "font_art.h"

namespace {

bool read_file(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  // An empty file still counts as read; the parser then reports glyph 0x00 as missing.
  ss << in.rdbuf();
  text = ss.str();
  return true;
}

bool load(const std::string& path, FontArt& font) {
  std::string text, error;
  if (!read_file(path, text)) {
    std::fprintf(stderr, "font_compiler: cannot read %s\n", path.c_str());
    return false;
  }
  // The path doubles as the file name in the parser's messages, so they point at the art's line.
  if (!parse_font_art(text, path, font, error)) {
    std::fprintf(stderr, "font_compiler: %s\n", error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  FontArt font;
  // Both forms take two arguments, so the option is tested first; otherwise it would be taken for
  // the art's path.
  if (argc == 3 && std::string(argv[1]) == "--coverage") {
    if (!load(argv[2], font)) return 1;
    for (int code = 0; code < 256; ++code) {
      const auto c = font_art_coverage(font, code);
      std::printf("%d: %d %d %d %d\n", code, c[0], c[1], c[2], c[3]);
    }
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: font_compiler ART.txt OUT.cpp | font_compiler --coverage ART.txt\n");
    return 2;
  }
  if (!load(argv[1], font)) return 1;
  const std::string cpp = font_art_to_cpp(font);
  std::ofstream out(argv[2], std::ios::binary);
  out << cpp;
  // Closing flushes the buffered text, so the check below catches a failed last write as well as a
  // failed open or an earlier write error.
  out.close();
  if (!out) {
    std::fprintf(stderr, "font_compiler: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
