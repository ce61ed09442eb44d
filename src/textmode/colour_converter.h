#pragma once

#include "textmode/colour_table.h"
#include "textmode/text_mode_converter.h"

// Reproduces colour: a full block in one of the 16 colours, or a shade
// character mixing two of them 1:3, 1:1 or 3:1. The code spells colour
// the British way; the class keeps ColorConverter, the name the show's
// design gives it beside MonoConverter.
class ColorConverter final : public TextModeConverter {
 public:
  ColorConverter() = default;
  ColorConverter(const ColorConverter&) = delete;
  ColorConverter& operator=(const ColorConverter&) = delete;

  // r, g, b on the 0..63 scale.
  uint16_t cell_for_colour(int r, int g, int b) override;
  void build(unsigned options) override;
  void convert_1x1(const uint32_t* pixels, const CellRect* rect, int pitch, int cell_x, int cell_y,
                   uint16_t* cells) override;
  void convert_2x2(const uint32_t* pixels, const CellRect* rect, int pitch, int cell_x, int cell_y,
                   uint16_t* cells) override;
  void convert_4x4(const uint32_t* pixels, const CellRect* rect, int pitch, int cell_x, int cell_y,
                   uint16_t* cells) override;

  // 262144 cells indexed r * 4096 + g * 64 + b (6-bit channels); null
  // before build. Points at the table made at build time, shared by every
  // converter and never written.
  const uint16_t* table = nullptr;
};
