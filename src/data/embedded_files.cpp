#include "data/embedded_files.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "data/builtin_presets.h"

// Rows 0..15 are in instrument order: the sample renderer takes row i's name
// as instrument i's preset, so instruments that share a preset (4 and 15)
// share a sound. Filled before main, from tables that are constants.
EmbeddedFile embedded_file_table[embedded_file_rows];

namespace {

const bool table_filled = [] {
  for (int i = 0; i < instrument_preset_count; ++i) {
    const int preset = instrument_presets[i].preset;
    embedded_file_table[i] = {instrument_presets[i].file, builtin_preset_data[preset], builtin_preset_size[preset]};
  }
  embedded_file_table[instrument_preset_count] = {"XM.XM", nullptr, 0};
  return true;
}();

}  // namespace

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
