#include "player/sequencer.h"

#include <cmath>
#include <cstdlib>

#include "player/mixer.h"

ChannelState channel_states[xm::max_channels];

namespace {

constexpr int order_table_size = 256;

bool linear_table(const Song* song) { return (song->flags & xm::flag_linear_frequencies) != 0; }

// Orders in use: the song's length, never beyond the 256-entry table.
int song_length(const Song* song) {
  return song->song_length < order_table_size ? song->song_length : order_table_size;
}

int used_channels(const Song* song) {
  return song->channel_count < xm::max_channels ? song->channel_count : xm::max_channels;
}

// The pattern an order plays, or null when the order names a pattern that
// was never allocated (order positions past the song's length are not
// counted by the loader).
const Pattern* order_pattern(const Song* song, int order) {
  if (song->patterns == nullptr || order < 0 || order >= order_table_size) return nullptr;
  const int number = song->orders[order];
  if (number >= song->pattern_slots) return nullptr;
  return &song->patterns[number];
}

int order_rows(const Song* song, int order) {
  const Pattern* pattern = order_pattern(song, order);
  return pattern != nullptr && pattern->rows > 0 ? pattern->rows : 0;
}

// The cells of the current row, or null when there is none to read (an
// empty or missing pattern): the row then plays as if every cell were empty.
const PatternCell* current_row_cells(const Song* song) {
  const Pattern* pattern = order_pattern(song, song->order);
  if (pattern == nullptr || pattern->cells == nullptr) return nullptr;
  if (song->row < 0 || song->row >= pattern->rows || song->channel_count <= 0) return nullptr;
  return pattern->cells + static_cast<int64_t>(song->row) * song->channel_count;
}

PatternCell cell_at(const PatternCell* cells, int channel) {
  return cells != nullptr ? cells[channel] : PatternCell{};
}

// Notes 1..96 start a note; 0 and key-off do not. Anything else a damaged
// file may hold (98..254) is treated as no note, which keeps every lookup
// inside the 96-entry note map.
bool is_note(uint8_t cell_note) { return cell_note >= 1 && cell_note <= xm::note_count; }

// Order after `order` when a row runs off the end of its pattern. A restart
// position outside the order list restarts at order 0.
int following_order(const Song* song, int order) {
  int next = order + 1;
  if (next >= song_length(song)) next = song->restart_position;
  if (next < 0 || next >= song_length(song)) next = 0;
  return next;
}

struct Choice {
  const Instrument* instrument;
  const Sample* sample;
};

Choice choose(const Song* song, const ChannelState& ch) {
  if (ch.instrument >= song->instrument_count || song->instruments == nullptr) {
    return {&empty_instrument, &empty_sample};
  }
  const Instrument* instrument = &song->instruments[ch.instrument];
  const uint8_t slot = instrument->note_map[ch.note < xm::note_count ? ch.note : 0];
  const Sample* sample = slot < max_samples_per_instrument ? instrument->samples[slot] : nullptr;
  return {instrument, sample != nullptr ? sample : &empty_sample};
}

// Amiga frequency table: the period halves every octave (12 semitones)
// from 27392 at note 0, so that C-4 (note 48) is 1712 and plays
// at 14317056 / 1712 = 8363 Hz; finetune moves it by 1/128 of a semitone.
int32_t amiga_period(uint8_t note, int8_t finetune) {
  const double semitones = note + finetune / 128.0;
  return static_cast<int32_t>(27392.0 * std::pow(2.0, -semitones / 12.0) + 0.5);
}

uint64_t loop_end(const Sample* sample) {
  return static_cast<uint64_t>(sample->loop_start) + sample->loop_length;
}

void instrument_reset(ChannelState& ch, const Sample* sample) {
  ch.volume = sample->volume;
  ch.panning = sample->panning;
  ch.envelope_volume = 64;
  ch.envelope_point = 0;
  ch.envelope_tick = 0;
  ch.envelope_delta = 0;
  ch.envelope_done = 0;
  ch.panning_envelope_value = 32;
  ch.fade_volume = 65536;
  ch.key_released = 0;
  ch.update_flags |= update_volume | update_panning;
}

void portamento_step(ChannelState& ch) {
  const int speed = 4 * ch.portamento_speed;
  if (ch.period < ch.portamento_target) {
    ch.period += speed;
    if (ch.period > ch.portamento_target) ch.period = ch.portamento_target;
  } else if (ch.period > ch.portamento_target) {
    ch.period -= speed;
    if (ch.period < ch.portamento_target) ch.period = ch.portamento_target;
  }
  ch.update_flags |= update_pitch;
}

// Envelope levels are 0..64; a damaged file may hold larger values, which
// would overflow the 16.16 arithmetic, so points are read clamped.
int32_t point_x(const Instrument* ins, int k) { return ins->volume_envelope[k].x; }
int32_t point_y(const Instrument* ins, int k) {
  const int32_t y = ins->volume_envelope[k].y;
  return y < 64 ? y : 64;
}

void envelope_step(ChannelState& ch, const Instrument* ins) {
  const int n = ins->volume_points < envelope_point_count ? ins->volume_points
                                                          : envelope_point_count;
  if (ch.envelope_point < n) {
    if (ch.envelope_tick == point_x(ins, ch.envelope_point)) {
      // The loop test comes before the last-point test, so a loop that
      // ends on the last point still loops. A loop start outside the
      // points in use disables the loop.
      if ((ins->volume_type & xm::envelope_loop) != 0 && ch.envelope_point == ins->volume_loop_end &&
          ins->volume_loop_start < n) {
        ch.envelope_point = ins->volume_loop_start;
        ch.envelope_tick = point_x(ins, ch.envelope_point);
      }
      const int k = ch.envelope_point;
      if (k == n - 1) {
        ch.envelope_volume = point_y(ins, k);
        ch.envelope_done = 1;
        ch.update_flags |= update_volume;
        return;
      }
      if ((ins->volume_type & xm::envelope_sustain) != 0 && k == ins->volume_sustain && ch.key_released == 0) {
        ch.envelope_volume = point_y(ins, k);
        ch.update_flags |= update_volume;
        return;
      }
      const int32_t dx = point_x(ins, k + 1) - point_x(ins, k);
      ch.envelope_delta = dx != 0 ? 65536 * (point_y(ins, k + 1) - point_y(ins, k)) / dx : 0;
      ch.envelope_value = 65536 * point_y(ins, k);
      ch.envelope_point = k + 1;
    } else {
      // Points whose ticks do not rise (a damaged envelope) are never met
      // exactly; the level then stays within 0..64 instead of running off.
      const int64_t value = static_cast<int64_t>(ch.envelope_value) + ch.envelope_delta;
      ch.envelope_value = static_cast<int32_t>(value < 0 ? 0 : value > (64 << 16) ? (64 << 16) : value);
    }
  }
  ch.envelope_volume = ch.envelope_value >> 16;
  ch.envelope_tick += 1;
  ch.update_flags |= update_volume;
}

void fade_step(ChannelState& ch, const Instrument* ins) {
  if (ch.key_released == 0) return;
  ch.fade_volume -= ins->fadeout;
  if (ch.fade_volume < 0) ch.fade_volume = 0;
  ch.update_flags |= update_volume;
}

// A volume-column command: the 16 bytes from `command` up.
bool in_range(uint8_t byte, uint8_t command) { return byte >= command && byte <= command + 15; }

void volume_column_row(ChannelState& ch, uint8_t byte) {
  const int low = byte & 15;
  if (byte >= xm::volume_set_first && byte <= xm::volume_set_last) {
    ch.volume = byte - xm::volume_set_first;
    ch.update_flags |= update_volume;
  } else if (in_range(byte, xm::volume_slide_down) || in_range(byte, xm::volume_fine_down)) {
    ch.volume = ch.volume - low < 0 ? 0 : ch.volume - low;
    ch.update_flags |= update_volume;
  } else if (in_range(byte, xm::volume_slide_up) || in_range(byte, xm::volume_fine_up)) {
    ch.volume = ch.volume + low > 64 ? 64 : ch.volume + low;
    ch.update_flags |= update_volume;
  } else if (in_range(byte, xm::volume_set_panning)) {
    ch.panning = 16 * low;
    ch.update_flags |= update_panning;
  } else if (in_range(byte, xm::volume_panning_left)) {
    ch.panning -= low;
    ch.update_flags |= update_panning;
  } else if (in_range(byte, xm::volume_panning_right)) {
    ch.panning += low;
    ch.update_flags |= update_panning;
  } else if (byte >= xm::volume_tone_portamento) {
    if (low != 0) ch.portamento_speed = static_cast<uint8_t>(16 * low);
    ch.portamento_target = ch.note_period;
    ch.update_flags &= static_cast<uint8_t>(~update_trigger);
  }
}

void volume_column_tick(ChannelState& ch, uint8_t byte) {
  const int low = byte & 15;
  switch (byte >> 4) {
    case xm::volume_slide_down >> 4:
      ch.volume = ch.volume - low < 0 ? 0 : ch.volume - low;
      ch.update_flags |= update_volume;
      break;
    case xm::volume_slide_up >> 4:
      ch.volume = ch.volume + low > 64 ? 64 : ch.volume + low;
      ch.update_flags |= update_volume;
      break;
    case xm::volume_panning_left >> 4:
      ch.panning -= low;
      ch.update_flags |= update_panning;
      break;
    case xm::volume_panning_right >> 4:
      ch.panning += low;
      ch.update_flags |= update_panning;
      break;
    case xm::volume_tone_portamento >> 4:
      portamento_step(ch);
      break;
    default:
      break;
  }
}

int clamp_int(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

void set_targets(MixerVoice& voice) {
  voice.target_first = voice.volume * voice.panning / 255;
  voice.target_second = voice.volume * (255 - voice.panning) / 255;
}

void update_voice(ChannelState& ch, const Sample* sample, const Song* song) {
  MixerVoice* voice = ch.voice;
  if (ch.period + ch.pitch_offset == 0) ch.update_flags &= static_cast<uint8_t>(~update_pitch);
  const uint8_t flags = ch.update_flags;

  if ((flags & update_trigger) != 0) {
    if (voice->sample != nullptr) {
      // The old note fades out on its own voice while the new one starts
      // on the channel's other voice.
      MixerVoice& alternate = mixer_voices[voice->index < 32 ? voice->index + 32 : voice->index - 32];
      const int32_t index = alternate.index;
      alternate = *voice;
      alternate.index = index;
      voice->volume = 0;
      voice->target_first = 0;
      voice->target_second = 0;
      ch.voice = &alternate;
      voice = &alternate;
    }
    voice->sample = sample;
    if (voice->start_offset >= loop_end(sample)) voice->start_offset = 0;
    voice->position = static_cast<uint64_t>(voice->start_offset) << 32;
    voice->direction = voice_forward;
    voice->start_offset = 0;
    voice->current_first = 0;
    voice->current_second = 0;
    voice->ramp_left = 0;
  }

  if ((flags & update_volume) != 0) {
    // Exact in 64 bits: the product is below 2^42, so v is 0..127.
    const uint64_t product = static_cast<uint64_t>(clamp_int(ch.volume, 0, 64)) *
                             static_cast<uint64_t>(clamp_int(ch.envelope_volume, 0, 64)) *
                             static_cast<uint64_t>(clamp_int(ch.fade_volume, 0, 65536)) *
                             static_cast<uint64_t>(clamp_int(song->global_volume, 0, 64)) * 255;
    voice->volume = static_cast<int32_t>(product >> 35);
    set_targets(*voice);
  }

  if ((flags & update_panning) != 0) {
    const int spread = (128 - std::abs(ch.panning - 128)) / 32;
    voice->panning = clamp_int(ch.panning + spread * (ch.panning_envelope_value - 32), 0, 255);
    set_targets(*voice);
  }

  if ((flags & update_pitch) != 0) {
    const int64_t rate = mixer_rate();
    // Frequencies run from 100 Hz up to just under 256 points per output
    // frame: far outside what notes 1..96 reach, and it keeps the mixer's
    // step within 8 integer bits whatever periods a song produces.
    const int64_t highest = 256 * rate - 1;
    int64_t frequency;
    if (linear_table(song)) {
      const double c = static_cast<double>(1.0f / 768.0f);
      double f = 8363.0 * std::pow(2.0, (4608.0 - ch.period + ch.pitch_offset) * c);
      if (!(f < static_cast<double>(highest))) f = static_cast<double>(highest);
      frequency = static_cast<int64_t>(f);
    } else {
      frequency = 14317056 / (static_cast<int64_t>(ch.period) + ch.pitch_offset);
    }
    if (frequency < 100) frequency = 100;
    if (frequency > highest) frequency = highest;
    voice->step = (static_cast<uint64_t>(frequency / rate) << 32) |
                  ((static_cast<uint64_t>(frequency % rate) << 32) / static_cast<uint64_t>(rate));
  }

  if ((flags & update_restart) != 0) {
    voice->position = 0;
    voice->start_offset = 0;
  }
}

void process_row(Song* song) {
  song->next_order = -1;
  song->next_row = -1;
  const PatternCell* cells = current_row_cells(song);
  const int channels = used_channels(song);
  for (int c = 0; c < channels; ++c) {
    const PatternCell cell = cell_at(cells, c);
    ChannelState& ch = channel_states[c];
    if (ch.voice == nullptr) ch.voice = &mixer_voices[c];
    const bool portamento = cell.effect == xm::effect_tone_portamento || cell.effect == xm::effect_tone_portamento_volume_slide;
    const bool note = is_note(cell.note);
    if (cell.instrument != 0 && !portamento) ch.instrument = static_cast<uint8_t>(cell.instrument - 1);
    if (note && !portamento) ch.note = static_cast<uint8_t>(cell.note - 1);
    const Choice choice = choose(song, ch);

    ch.update_flags = 0;
    if (note) {
      ch.transposed_note = static_cast<uint8_t>(cell.note + choice.sample->relative_note - 1);
      ch.note_period = linear_table(song)
                           ? 7680 - 64 * ch.transposed_note - choice.sample->finetune / 2
                           : amiga_period(ch.transposed_note, choice.sample->finetune);
      if (!portamento) ch.period = ch.note_period;
      ch.update_flags = update_trigger;
    }
    ch.pitch_offset = 0;
    ch.update_flags |= update_pitch | update_volume;
    if (cell.instrument != 0) instrument_reset(ch, choice.sample);
    if (cell.volume != 0) volume_column_row(ch, cell.volume);
    if (cell.note == key_off_note || cell.effect == xm::effect_key_off) ch.key_released = 1;
    if ((choice.instrument->volume_type & xm::envelope_on) != 0) {
      if (ch.envelope_done == 0) envelope_step(ch, choice.instrument);
    } else if (ch.key_released != 0) {
      ch.envelope_volume = 0;
    }
    fade_step(ch, choice.instrument);

    switch (cell.effect) {
      case xm::effect_tone_portamento:
        if (cell.parameter != 0) ch.portamento_speed = cell.parameter;
        ch.portamento_target = ch.note_period;
        ch.update_flags &= static_cast<uint8_t>(~(update_trigger | update_pitch));
        break;
      case xm::effect_sample_offset: {
        if (cell.parameter != 0) ch.offset_memory = cell.parameter;
        const uint64_t offset = 256 * static_cast<uint64_t>(ch.offset_memory);
        if (offset < loop_end(choice.sample)) {
          ch.voice->start_offset = static_cast<uint32_t>(offset);
        } else {
          ch.update_flags &= static_cast<uint8_t>(~update_trigger);
          ch.update_flags |= update_restart;
        }
        break;
      }
      case xm::effect_pattern_break: {
        int target = 10 * (cell.parameter >> 4) + (cell.parameter & 15);
        if (target > 63) target = 0;
        song->next_row = target;
        song->next_order = song->order + 1 < song_length(song) ? song->order + 1 : 0;
        break;
      }
      default:
        break;
    }
    update_voice(ch, choice.sample, song);
  }
}

void process_tick_effects(Song* song) {
  const PatternCell* cells = current_row_cells(song);
  const int channels = used_channels(song);
  for (int c = 0; c < channels; ++c) {
    const PatternCell cell = cell_at(cells, c);
    ChannelState& ch = channel_states[c];
    if (ch.voice == nullptr) ch.voice = &mixer_voices[c];
    const Choice choice = choose(song, ch);
    ch.pitch_offset = 0;
    ch.update_flags = 0;
    if ((choice.instrument->volume_type & xm::envelope_on) != 0 && ch.envelope_done == 0) {
      envelope_step(ch, choice.instrument);
    }
    fade_step(ch, choice.instrument);
    volume_column_tick(ch, cell.volume);
    if (cell.effect == xm::effect_arpeggio && cell.parameter != 0) {
      const int k = song->tick % 3;
      if (linear_table(song)) {
        if (k == 1) ch.pitch_offset = 64 * (cell.parameter >> 4);
        if (k == 2) ch.pitch_offset = 64 * (cell.parameter & 15);
      }
      ch.update_flags |= update_pitch;
    } else if (cell.effect == xm::effect_tone_portamento) {
      portamento_step(ch);
    }
    update_voice(ch, choice.sample, song);
  }
}

}  // namespace

void set_tempo(Song* song, int bpm) {
  song->bpm = bpm;
  // A tempo of 0 from a damaged header would make an endless tick; it
  // counts as 1 BPM, and a tick is never shorter than one frame.
  const double beats = bpm > 0 ? bpm : 1;
  const double frames = 1000.0 / (beats * static_cast<double>(0.4f)) * mixer_rate() *
                        static_cast<double>(0.001f);
  const int32_t tick = static_cast<int32_t>(frames);
  song->tick_samples = tick > 0 ? tick : 1;
}

void sequencer_start(Song* song) {
  song->speed = song->default_speed;
  song->global_volume = song->initial_global_volume;
  song->next_order = -1;
  song->next_row = -1;
  song->row = 0;
  song->order = 0;
  song->tick = 0;
  song->tick_samples_left = 0;
  song->elapsed_ms = 0;
  set_tempo(song, song->default_bpm);
  const int channels = used_channels(song);
  for (int c = 0; c < channels; ++c) {
    channel_states[c] = ChannelState{};
    channel_states[c].voice = &mixer_voices[c];
  }
}

void sequencer_tick(Song* song) {
  if (song == nullptr) return;
  if (song->tick == 0) {
    if (song->next_order >= 0) song->order = song->next_order;
    if (song->next_row >= 0) song->row = song->next_row;
    if (song->order < 0 || song->order >= order_table_size) song->order = 0;
    // A pattern break may name a row the next pattern does not have; play
    // that pattern from its first row instead of reading past its cells.
    if (song->row < 0 || song->row >= order_rows(song, song->order)) song->row = 0;
    process_row(song);
    if (song->next_row == -1) {
      song->next_row = song->row + 1;
      if (song->next_row >= order_rows(song, song->order)) {
        song->next_order = following_order(song, song->order);
        song->next_row = 0;
      }
    }
  } else {
    process_tick_effects(song);
  }
  song->tick += 1;
  if (song->tick >= song->speed) song->tick = 0;
}
