// The numbers of the XM format that more than one place reads or writes:
// effect commands, volume-column ranges, sample and envelope flags, and the
// format's limits. The loader, the sequencer, the mixer, the tools' XM writer
// and the song checker all name them from here, so an effect code or a flag
// means the same thing everywhere, in one spelling (the effect column's
// letters are hexadecimal in every tracker, so the codes are written in hex).
#pragma once

#include <cstdint>

namespace xm {

// Effect commands (the effect column of a pattern cell).
constexpr uint8_t effect_arpeggio = 0x00;
constexpr uint8_t effect_tone_portamento = 0x03;
// Tone portamento with a volume slide: the player keeps only the portamento
// part (a note under it slides rather than restarts).
constexpr uint8_t effect_tone_portamento_volume_slide = 0x05;
constexpr uint8_t effect_sample_offset = 0x09;
constexpr uint8_t effect_pattern_break = 0x0D;
constexpr uint8_t effect_key_off = 0x14;

// The effect commands the player acts on; every other code is read and
// ignored. The song checker holds the built-in song to this list.
constexpr uint8_t played_effects[] = {effect_arpeggio,      effect_tone_portamento,
                                      effect_tone_portamento_volume_slide, effect_sample_offset,
                                      effect_pattern_break, effect_key_off};

constexpr bool effect_is_played(uint8_t effect) {
  for (uint8_t played : played_effects) {
    if (played == effect) return true;
  }
  return false;
}

// Volume-column bytes, by range (the high nibble picks the command, the low
// nibble is its value).
constexpr uint8_t volume_set_first = 0x10;  // 0x10..0x50: volume 0..64
constexpr uint8_t volume_set_last = 0x50;
constexpr uint8_t volume_slide_down = 0x60;
constexpr uint8_t volume_slide_up = 0x70;
constexpr uint8_t volume_fine_down = 0x80;
constexpr uint8_t volume_fine_up = 0x90;
constexpr uint8_t volume_set_panning = 0xC0;
constexpr uint8_t volume_panning_left = 0xD0;
constexpr uint8_t volume_panning_right = 0xE0;
constexpr uint8_t volume_tone_portamento = 0xF0;

// The module header's flags word.
constexpr uint16_t flag_linear_frequencies = 0x01;

// An instrument's envelope type byte.
constexpr uint8_t envelope_on = 0x01;
constexpr uint8_t envelope_sustain = 0x02;
constexpr uint8_t envelope_loop = 0x04;

// A sample header's type byte as stored in the file.
constexpr uint8_t sample_type_loop_mask = 0x03;
constexpr uint8_t sample_type_forward_loop = 0x01;
constexpr uint8_t sample_type_ping_pong_loop = 0x02;
constexpr uint8_t sample_type_16_bit = 0x10;

// The reserved byte of a sample header that marks 4-bit ADPCM packing (a
// 16-byte delta table, then two points a byte).
constexpr uint8_t sample_packing_adpcm = 0xAD;

// A packed pattern cell starts with a flag byte with the top bit set; the
// low bits say which of the five fields follow.
constexpr uint8_t packed_cell = 0x80;
constexpr uint8_t packed_note = 0x01;
constexpr uint8_t packed_instrument = 0x02;
constexpr uint8_t packed_volume = 0x04;
constexpr uint8_t packed_effect = 0x08;
constexpr uint8_t packed_parameter = 0x10;

// The format versions whose layouts differ from the usual 0x0104: 0x0103
// stores every instrument header before the patterns and all sample data
// last; 0x0102 does the same and keeps a pattern's row count in one byte.
constexpr uint16_t version_0102 = 0x0102;
constexpr uint16_t version_0103 = 0x0103;
constexpr uint16_t version_0104 = 0x0104;

// A loaded sample's loop kind (Sample::loop_kind): the player's own values,
// powers of two so that the mixer can test them as flags.
constexpr uint8_t loop_none = 1;
constexpr uint8_t loop_forward = 2;
constexpr uint8_t loop_ping_pong = 4;

// Limits of the format.
constexpr int max_channels = 32;
constexpr int max_patterns = 256;
constexpr int max_instruments = 128;
constexpr int max_rows = 256;
constexpr int max_samples_per_instrument = 16;
// Notes 1..96 in a cell (C-0 .. B-7); 97 in the file is the key-off note.
constexpr int note_count = 96;
constexpr uint8_t file_key_off_note = 97;

}  // namespace xm
