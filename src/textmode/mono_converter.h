#pragma once

#include <memory>

#include "textmode/mono_table.h"
#include "textmode/text_mode_converter.h"

// Picks, per cell, the printable glyph whose quadrant coverage is nearest to
// the brightness of the block's four quadrants (green channel only). All
// cells get attribute 7.
class MonoConverter final : public TextModeConverter {
 public:
  MonoConverter() = default;
  MonoConverter(const MonoConverter&) = delete;
  MonoConverter& operator=(const MonoConverter&) = delete;

  uint16_t cell_for_colour(int c0, int c1, int c2) override;
  void build(unsigned options) override;
  void convert_1x1(const uint32_t* pixels, const CellRect* rect, int pitch, int cell_x, int cell_y,
                   uint16_t* cells) override;
  void convert_2x2(const uint32_t* pixels, const CellRect* rect, int pitch, int cell_x, int cell_y,
                   uint16_t* cells) override;
  void convert_4x4(const uint32_t* pixels, const CellRect* rect, int pitch, int cell_x, int cell_y,
                   uint16_t* cells) override;

  // 65536 cells indexed tl * 4096 + tr * 256 + bl * 16 + br; null before
  // build. With option bit 1 (the show's choice) it points at the table made
  // at build time, otherwise at one built here; never written through.
  const uint16_t* table = nullptr;

 private:
  std::unique_ptr<uint16_t[]> owned_;
};
