#include "data/embedded_files.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "data/builtin_presets.h"

// Rows 0..15 are in instrument order: the sample renderer takes row i's name
// as instrument i's preset, so row 15 repeating row 4 gives instruments 4 and
// 15 the same sound.
EmbeddedFile embedded_file_table[embedded_file_rows] = {
    {"Dist1c.kef", builtin_preset_data[0], builtin_preset_size[0]},
    {"Dist1a.kef", builtin_preset_data[1], builtin_preset_size[1]},
    {"Bassdr1c.kef", builtin_preset_data[2], builtin_preset_size[2]},
    {"Chihat1h.kef", builtin_preset_data[3], builtin_preset_size[3]},
    {"Jsnare1g.kef", builtin_preset_data[4], builtin_preset_size[4]},
    {"Snare1h.kef", builtin_preset_data[5], builtin_preset_size[5]},
    {"Guit1c.kef", builtin_preset_data[6], builtin_preset_size[6]},
    {"Synbasc.kef", builtin_preset_data[7], builtin_preset_size[7]},
    {"Synsnd2c.kef", builtin_preset_data[8], builtin_preset_size[8]},
    {"Wrdsnd2c.kef", builtin_preset_data[9], builtin_preset_size[9]},
    {"Organ1c.kef", builtin_preset_data[10], builtin_preset_size[10]},
    {"Ohihat1b.kef", builtin_preset_data[11], builtin_preset_size[11]},
    {"String2a.kef", builtin_preset_data[12], builtin_preset_size[12]},
    {"Jdsw1c.kef", builtin_preset_data[13], builtin_preset_size[13]},
    {"Bassdr1g.kef", builtin_preset_data[14], builtin_preset_size[14]},
    {"Jsnare1g.kef", builtin_preset_data[4], builtin_preset_size[4]},
    {"XM.XM", nullptr, 0},
};

const int32_t file_count = embedded_file_rows;

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Plain ASCII folding: the result must not depend on the C locale.
bool equal_ignoring_ascii_case(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (ascii_lower(*a) != ascii_lower(*b)) return false;
    if (*a == '\0') return true;
  }
}

const EmbeddedFile* find_row(const char* name) {
  if (name == nullptr) return nullptr;
  for (const EmbeddedFile& row : embedded_file_table) {
    if (equal_ignoring_ascii_case(row.name, name)) return &row;
  }
  return nullptr;
}

}  // namespace

const uint8_t* embedded_file_data(const char* name) {
  const EmbeddedFile* row = find_row(name);
  return row ? row->data : nullptr;
}

int embedded_file_size(const char* name) {
  const EmbeddedFile* row = find_row(name);
  return row ? row->size : 0;
}

void embedded_file_register(const char* name, const uint8_t* data, int size) {
  if (name == nullptr) return;
  for (EmbeddedFile& row : embedded_file_table) {
    if (std::strcmp(row.name, name) == 0) {
      row.data = data;
      row.size = size;
    }
  }
}

EmbeddedFileHandle* file_open(const char* name) {
  const uint8_t* data = embedded_file_data(name);
  if (data == nullptr) return nullptr;
  auto* handle = static_cast<EmbeddedFileHandle*>(std::calloc(1, sizeof(EmbeddedFileHandle)));
  if (handle == nullptr) return nullptr;
  handle->data = data;
  // A negative size registered by mistake is an empty file, not a licence to
  // copy a negative count.
  int size = embedded_file_size(name);
  handle->size = size > 0 ? size : 0;
  handle->pos = 0;
  return handle;
}

void file_close(EmbeddedFileHandle* handle) { std::free(handle); }

int file_read(void* destination, int length, EmbeddedFileHandle* handle) {
  // A negative length reads nothing; the sum is taken in 64 bits so that a
  // huge length cannot wrap past the end check.
  if (handle == nullptr || destination == nullptr || length <= 0) return 0;
  int64_t available = static_cast<int64_t>(handle->size) - handle->pos;
  if (available <= 0) return 0;
  int count = static_cast<int64_t>(length) >= available ? static_cast<int>(available) : length;
  std::memcpy(destination, handle->data + handle->pos, static_cast<size_t>(count));
  handle->pos += count;
  return count;
}

void file_seek(EmbeddedFileHandle* handle, int offset, int mode) {
  if (handle == nullptr) return;
  int64_t target = handle->pos;
  switch (mode & 0xff) {
    case 0: target = offset; break;
    case 1: target = static_cast<int64_t>(handle->pos) + offset; break;
    case 2: target = handle->size; break;
    default: break;
  }
  // Past the end stops at the end; before the start stops at the start.
  if (target > handle->size) target = handle->size;
  if (target < 0) target = 0;
  handle->pos = static_cast<int32_t>(target);
}

int file_tell(EmbeddedFileHandle* handle) { return handle ? handle->pos : 0; }
