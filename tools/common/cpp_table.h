// Writes a table of 16-bit words computed at build time as a C++ source:
// the generators of the converters' lookup tables share this form.
#pragma once

#include <cstdint>

// Writes PATH with a comment naming TOOL, an include of HEADER, and
// `alignas(64) const uint16_t NAME[SIZE_NAME]` holding `count` words of
// `table`, sixteen a line. False, with a line on standard error naming TOOL
// and PATH, when the file cannot be written.
bool write_u16_table_source(const char* path, const char* tool, const char* header, const char* name,
                            const char* size_name, const uint16_t* table, int count);
