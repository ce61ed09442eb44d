/*
 * Decodes a preset's byte stream into named sections of named doubles and answers lookups on them.
 * The parser walks the records with a bounded cursor: a section record changes the document's
 * current section, and the value records after it are stored there. A value that comes before any
 * section has nowhere to go and is dropped. Later reads go through the same current section, so
 * callers select before they read.
 */
#include "synth/preset_reader.h"

#include <cstring>

PresetSection::PresetSection(const char* name)
    : name_(name ? name : ""), keys_(section_capacity), values_(section_capacity, 0.0) {}

// Compares the text, not the pointers. Slots fill from 0 upwards, so the search can end at
// last_used_; in an empty section that is -1 and the loop does not run.
int PresetSection::find_key(const char* key) const {
  if (!key) return -1;
  for (int slot = 0; slot <= last_used_; ++slot) {
    if (keys_[slot] && *keys_[slot] == key) return slot;
  }
  return -1;
}

double PresetSection::get_double(const char* key) const {
  int slot = find_key(key);
  return slot < 0 ? 0.0 : values_[slot];
}

int PresetSection::get_int(const char* key) const {
  int slot = find_key(key);
  return slot < 0 ? 0 : static_cast<int>(values_[slot]);
}

bool PresetSection::get_bool(const char* key) const { return get_int(key) != 0; }

void PresetSection::set_double(const char* key, double value) {
  if (!key) return;
  int slot = find_key(key);
  if (slot >= 0) {
    values_[slot] = value;
    return;
  }
  for (slot = 0; slot < capacity_; ++slot) {
    if (!keys_[slot]) {
      keys_[slot] = key;
      values_[slot] = value;
      // find_key looks no further than last_used_, so a key stored beyond it would not be found.
      if (slot > last_used_) last_used_ = slot;
      return;
    }
  }
}

void PresetSection::set_int(const char* key, int value) { set_double(key, value); }

void PresetSection::set_bool(const char* key, bool value) { set_double(key, value ? 1.0 : 0.0); }

const char* PresetSection::key_at(int slot) const {
  return keys_[slot] ? keys_[slot]->c_str() : nullptr;
}

void PresetDocument::select_section(const char* name) {
  if (!name) return;
  // All slots are searched before one is filled, so a repeated name returns to its existing
  // section and adds to it.
  for (auto& section : sections_) {
    if (section && section->name() == name) {
      current_ = section.get();
      return;
    }
  }
  for (auto& section : sections_) {
    if (!section) {
      section = std::make_unique<PresetSection>(name);
      current_ = section.get();
      return;
    }
  }
}

double PresetDocument::get_double(const char* key) const {
  return current_ ? current_->get_double(key) : 0.0;
}

int PresetDocument::get_int(const char* key) const {
  return current_ ? current_->get_int(key) : 0;
}

bool PresetDocument::get_bool(const char* key) const {
  return current_ ? current_->get_bool(key) : false;
}

void PresetDocument::set_double(const char* key, double value) {
  if (current_) current_->set_double(key, value);
}

int PresetDocument::section_count() const {
  int count = 0;
  for (const auto& section : sections_) count += section != nullptr;
  return count;
}

namespace {

// A bounded reader: nothing is read at or past `end`.
struct ByteCursor {
  const uint8_t* pos;
  const uint8_t* end;

  // Compares lengths instead of forming pos + n, which could point past the buffer. This relies on
  // pos never passing end.
  bool has(size_t n) const { return static_cast<size_t>(end - pos) >= n; }
  // A NUL-terminated string wholly inside the buffer, or null.
  const char* string() {
    const void* nul = std::memchr(pos, 0, static_cast<size_t>(end - pos));
    if (!nul) return nullptr;
    const char* s = reinterpret_cast<const char*>(pos);
    pos = static_cast<const uint8_t*>(nul) + 1;
    return s;
  }
};

// Works for 4-byte and 8-byte types; the caller checks that sizeof(T) bytes are available at p.
template <typename T>
T read_le(const uint8_t* p) {
  uint8_t bytes[sizeof(T)];
  // The stored form is little-endian; assemble it whatever the host's order.
  for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = p[i];
  uint64_t bits = 0;
  // Starts at the last byte, the most significant: 3C 00 00 00 becomes 0x3C, which is 60.
  for (size_t i = sizeof(T); i-- > 0;) bits = (bits << 8) | bytes[i];
  T value;
  if constexpr (sizeof(T) == 8) {
    std::memcpy(&value, &bits, 8);
  } else {
    // Narrowed first so that the copy takes the low 32 bits on a host of either byte order.
    uint32_t narrow = static_cast<uint32_t>(bits);
    std::memcpy(&value, &narrow, 4);
  }
  return value;
}

}  // namespace

PresetHeader parse_preset(PresetDocument& document, const uint8_t* data, size_t length) {
  PresetHeader header;
  if (!data) return header;
  // Each limit is the field's offset plus its 4 bytes, here 5 + 4 = 9, so a short buffer still
  // yields the fields it holds whole.
  if (length >= 9) header.note = read_le<int32_t>(data + 5);
  if (length >= 13) header.note_on_seconds = read_le<float>(data + 9);
  if (length >= 17) header.note_off_seconds = read_le<float>(data + 13);
  if (length <= csyn_header_size) return header;

  ByteCursor in{data + csyn_header_size, data + length};
  while (in.has(1)) {
    // The tag is consumed before it is examined, so the loop moves on even over an unknown byte.
    uint8_t tag = *in.pos++;
    if (tag == csyn_end_tag) break;
    if (tag == csyn_section_tag) {
      const char* name = in.string();
      if (!name) break;
      // The name points into the input buffer; a new section copies it into its own string.
      document.select_section(name);
    } else if (tag == csyn_value_tag) {
      const char* key = in.string();
      if (!key || !in.has(8)) break;
      double value = read_le<double>(in.pos);
      in.pos += 8;
      document.set_double(key, value);
    }
    // Any other byte is skipped: the next byte is read as a tag.
  }
  return header;
}
