// The show's in-memory files: the synthesiser presets and, once unpacked at
// start-up, the song. Subsystems reach them by name, never by path.
#pragma once

#include <cstdint>

#include "data/instrument_presets.h"

struct EmbeddedFile {
  const char* name;
  const uint8_t* data;  // null while empty
  int32_t size;
};

constexpr int embedded_file_rows = instrument_preset_count + 1;

// Rows 0..15 are the presets in instrument order (data/instrument_presets.h;
// row 15 repeats row 4); row 16 is "XM.XM", empty until the song is
// registered.
extern EmbeddedFile embedded_file_table[embedded_file_rows];
extern const int32_t file_count;

// Lookups ignore ASCII case and find the first matching row.
const uint8_t* embedded_file_data(const char* name);
int embedded_file_size(const char* name);
// Sets data and size of every row whose name equals `name` exactly.
void embedded_file_register(const char* name, const uint8_t* data, int size);

// Unpacks the zero-escaped run-length code; a new buffer the caller frees
// with std::free, or null. *out_size receives the declared size.
uint8_t* rle_decode(const uint8_t* packed, int packed_len, int* out_size);

// One open embedded file.
struct EmbeddedFileHandle {
  int32_t size;
  int32_t pos;
  const uint8_t* data;
};

// The five file callbacks over the table.
EmbeddedFileHandle* file_open(const char* name);
void file_close(EmbeddedFileHandle* handle);
int file_read(void* destination, int length, EmbeddedFileHandle* handle);
void file_seek(EmbeddedFileHandle* handle, int offset, int mode);
int file_tell(EmbeddedFileHandle* handle);
