// The built-in song as a complete, standalone XM file: the module the show
// unpacks, with each sample's zero bytes replaced by the note the
// synthesiser renders for that instrument, delta-coded as XM keeps 16-bit
// PCM. Any XM player can then play the song as the show hears it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Where one sample's data lie in an XM file.
struct XmSampleData {
  int instrument = 0;  // 0-based, file order
  int sample = 0;      // 0-based within the instrument
  size_t offset = 0;   // of the first data byte
  uint32_t bytes = 0;  // as the sample header declares
  int bits = 8;        // 8 or 16, from the sample's type byte
};

// Walks the layout of an XM file (header, patterns, instruments, sample
// headers), honouring the size fields it finds, and lists every sample's
// data block in file order. False with `error` set when the bytes are not an
// XM file or a block would pass the end of the file.
bool find_xm_sample_data(const uint8_t* bytes, size_t size, std::vector<XmSampleData>& samples,
                         std::string& error);

// Replaces the data of a 16-bit sample block by the delta code of `points`
// (each stored value the difference to the point before, modulo 65536).
void put_delta_coded(uint8_t* block, const int16_t* points, size_t count);

// Unpacks the built-in song and fills every sample with its synthesised
// note, rendered as the loader would have it rendered: the shared synthesis
// state reset, then sample_gen_callback instrument by instrument in file
// order. False with `error` set when the song does not unpack or a sample is
// not 16-bit.
bool export_builtin_song(std::vector<uint8_t>& xm, std::string& error);
