#include "font_art.h"

#include <cstdio>
#include <sstream>
#include <vector>

namespace {

constexpr int rows_per_glyph = 12;
constexpr int pixels_per_row = 8;

std::string hex_code(int code) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", code);
  return buf;
}

// "0x41 A" or "0x41" -> 0x41; -1 when the line does not start with a code.
int header_code(const std::string& line) {
  if (line.size() < 3 || line[0] != '0' || (line[1] != 'x' && line[1] != 'X')) return -1;
  int code = 0;
  size_t i = 2;
  for (; i < line.size() && i < 5; ++i) {
    const char ch = line[i];
    int digit;
    if (ch >= '0' && ch <= '9') digit = ch - '0';
    else if (ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
    else break;
    code = code * 16 + digit;
  }
  if (i == 2 || (i < line.size() && line[i] != ' ' && line[i] != '\t')) return -1;
  return code <= 255 ? code : -1;
}

}  // namespace

bool parse_font_art(const std::string& text, const std::string& file_name, FontArt& font,
                    std::string& error) {
  std::vector<std::string> lines;
  {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
  }
  auto fail = [&](size_t line_index, const std::string& what) {
    error = file_name + ":" + std::to_string(line_index + 1) + ": " + what;
    return false;
  };

  bool seen[256] = {};
  font.rows.fill(0);
  size_t i = 0;
  while (i < lines.size()) {
    const std::string& line = lines[i];
    if (line.empty() || line.rfind("//", 0) == 0) {
      ++i;
      continue;
    }
    const int code = header_code(line);
    if (code < 0) return fail(i, "expected a glyph header such as \"0x41 A\", found \"" + line + "\"");
    const std::string glyph = "glyph " + hex_code(code);
    if (seen[code]) return fail(i, glyph + " appears twice");
    seen[code] = true;
    const size_t header = i++;
    for (int row = 0; row < rows_per_glyph; ++row, ++i) {
      if (i >= lines.size() || lines[i].empty() || header_code(lines[i]) >= 0) {
        return fail(i < lines.size() ? i : header,
                    glyph + " has " + std::to_string(row) + " rows, expected 12");
      }
      const std::string& art = lines[i];
      if (art.size() != pixels_per_row) {
        return fail(i, glyph + " row " + std::to_string(row) + " has " + std::to_string(art.size()) +
                           " characters, expected 8");
      }
      uint8_t bits = 0;
      for (int x = 0; x < pixels_per_row; ++x) {
        if (art[x] == '#') bits |= uint8_t(1u << x);
        else if (art[x] != '.') {
          return fail(i, glyph + " row " + std::to_string(row) + " has '" + std::string(1, art[x]) +
                             "' at column " + std::to_string(x) + "; only '.' and '#' are allowed");
        }
      }
      font.rows[code * rows_per_glyph + row] = bits;
    }
    if (i < lines.size() && !lines[i].empty() && header_code(lines[i]) < 0 &&
        lines[i].rfind("//", 0) != 0) {
      return fail(i, glyph + " has more than 12 rows");
    }
  }
  for (int code = 0; code < 256; ++code) {
    if (!seen[code]) {
      error = file_name + ": glyph " + hex_code(code) + " is missing";
      return false;
    }
  }
  return true;
}

std::string font_art_to_cpp(const FontArt& font) {
  std::string out =
      "// Generated from the glyph font's text art; do not edit.\n"
      "#include \"textmode/glyph_font.h\"\n\n"
      "const uint8_t glyph_font[256 * glyph_height] = {\n";
  for (int code = 0; code < 256; ++code) {
    out += "    ";
    for (int row = 0; row < rows_per_glyph; ++row) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "0x%02X,", font.rows[code * rows_per_glyph + row]);
      out += buf;
    }
    out += "  // " + hex_code(code) + "\n";
  }
  out += "};\n";
  return out;
}

std::array<int, 4> font_art_coverage(const FontArt& font, int code) {
  std::array<int, 4> set{};
  for (int row = 0; row < rows_per_glyph; ++row) {
    const unsigned bits = font.rows[code * rows_per_glyph + row];
    const int half = row < 6 ? 0 : 2;
    set[half] += __builtin_popcount(bits & 0x0F);
    set[half + 1] += __builtin_popcount(bits & 0xF0);
  }
  for (int& s : set) s = s * 16 / 24;
  return set;
}
