/*
 * Turns preset text into a PresetSource and a PresetSource into CSYN bytes. The parser works line
 * by line and gives up at the first fault, using the state of the section list to tell header keys
 * from section values. The encoder walks the result in stored order and checks nothing itself, so
 * it depends on names having passed valid_name.
 */
#include "preset_source.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// Blank input gives "". Stripping '\r' lets files with CRLF line ends parse, since getline removes
// only the '\n'.
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// The whole text must be used up: "12x" leaves end on the 'x' and fails. errno is cleared first
// because strtod sets it on a range error but does not reset it on success.
bool parse_number(const std::string& text, double& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return errno == 0 && end && *end == '\0' && std::isfinite(value);
}

// The range starts above the space character, so a name with an inner space such as "my key" is
// refused.
bool valid_name(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    // Names are NUL-terminated in the stream and must not look like tags.
    if (c < 0x21 || c > 0x7E || c == '=' || c == '[' || c == ']' || c == '#') return false;
  }
  return true;
}

// Low byte first whatever the host's byte order: 48 becomes 30 00 00 00 in hex.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_string(std::vector<uint8_t>& out, const std::string& s) {
  out.insert(out.end(), s.begin(), s.end());
  out.push_back(0);
}

}  // namespace

bool parse_preset_source(const std::string& text, const std::string& file, PresetSource& out,
                         std::string& error) {
  // Starts from an empty result, so after a failure `out` holds just what was read before the
  // faulty line.
  out = PresetSource{};
  bool have_note = false, have_held = false, have_release = false;
  std::istringstream in(text);
  std::string raw;
  int line_number = 0;
  auto fail = [&](const std::string& reason) {
    error = file + ":" + std::to_string(line_number) + ": " + reason;
    return false;
  };
  while (std::getline(in, raw)) {
    ++line_number;
    std::string line = raw;
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    line = trim(line);
    if (line.empty()) continue;

    if (line.front() == '[') {
      if (line.back() != ']') return fail("section line must end with ']'");
      // A lone "[" has already failed the test above, so the length is at least 2 here and the
      // subtraction cannot wrap. "[]" gives an empty name, which valid_name refuses.
      std::string name = trim(line.substr(1, line.size() - 2));
      if (!valid_name(name)) return fail("bad section name '" + name + "'");
      for (const auto& section : out.sections) {
        if (section.name == name) return fail("section [" + name + "] appears twice");
      }
      if (!(have_note && have_held && have_release)) {
        return fail("note, held and release must come before the first section");
      }
      out.sections.push_back({name, {}});
      continue;
    }

    size_t eq = line.find('=');
    if (eq == std::string::npos) return fail("expected 'key = value' or '[section]'");
    std::string key = trim(line.substr(0, eq));
    std::string value_text = trim(line.substr(eq + 1));
    if (!valid_name(key)) return fail("bad key '" + key + "'");
    double value = 0.0;
    if (!parse_number(value_text, value)) return fail("bad number '" + value_text + "'");

    if (out.sections.empty()) {
      if (key == "note") {
        if (have_note) return fail("note given twice");
        // The range test comes before the cast and keeps the value well inside int32_t.
        if (value != std::floor(value) || value < -1000 || value > 1000) {
          return fail("note must be a whole number");
        }
        out.note = static_cast<int32_t>(value);
        have_note = true;
      } else if (key == "held" || key == "release") {
        bool& seen = key == "held" ? have_held : have_release;
        if (seen) return fail(key + " given twice");
        if (value < 0) return fail(key + " must not be negative");
        // The header holds 32-bit floats: the nearest float to the text.
        float f = std::strtof(value_text.c_str(), nullptr);
        (key == "held" ? out.held : out.release) = f;
        seen = true;
      } else {
        return fail("unknown header key '" + key + "' (expected note, held or release)");
      }
      continue;
    }

    auto& values = out.sections.back().values;
    for (const auto& kv : values) {
      if (kv.first == key) return fail("key '" + key + "' appears twice in its section");
    }
    values.emplace_back(key, value);
  }
  if (!(have_note && have_held && have_release)) {
    ++line_number;
    return fail("missing header (note, held and release)");
  }
  return true;
}

std::vector<uint8_t> encode_csyn(const PresetSource& source) {
  // The signature and its zero byte, then three 4-byte fields, put the first tag at offset 17.
  std::vector<uint8_t> out = {'C', 'S', 'Y', 'N', 0};
  uint32_t bits;
  put_u32(out, static_cast<uint32_t>(source.note));
  // Copies the bit pattern rather than converting the number: 2.0f is stored as 00 00 00 40.
  std::memcpy(&bits, &source.held, 4);
  put_u32(out, bits);
  std::memcpy(&bits, &source.release, 4);
  put_u32(out, bits);
  for (const auto& section : source.sections) {
    out.push_back(0x01);
    put_string(out, section.name);
    for (const auto& [key, value] : section.values) {
      // A value entry is the tag, the key with its NUL and the double's 8 bytes, low byte first,
      // so "wave" takes 1 + 5 + 8 = 14 bytes.
      out.push_back(0x02);
      put_string(out, key);
      uint64_t v;
      std::memcpy(&v, &value, 8);
      for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
  }
  out.push_back(0xFF);
  return out;
}
