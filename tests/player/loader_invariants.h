// What the sequencer and the mixer rely on in a loaded Song, whatever file
// it came from: checked on every fixture, corpus file and fuzzer find.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>

#include "player/song.h"

// Empty when every invariant holds, else the first violation found.
inline std::string song_invariant_violation(const Song& song) {
  // The first violation returns at once, so later checks rely on earlier ones: the song length is
  // bounded before the orders are walked, and a pattern's cell pointer is tested before its cells
  // are read. Keep that order when adding a check.
  auto fail = [](const std::string& what) { return what; };
  if (song.channel_count < 1 || song.channel_count > 32) return fail("channel count outside 1..32");
  if (song.song_length < 1 || song.song_length > 256) return fail("song length outside 1..256");
  if (song.restart_position < 0 || song.restart_position >= song.song_length) {
    return fail("restart position outside the order list");
  }
  if (song.tick_routine == nullptr) return fail("no tick routine");
  if (song.initial_global_volume != 64) return fail("initial global volume not 64");
  // One past the highest pattern number in the order list, not a count of distinct patterns:
  // orders 0, 5, 2 give 6.
  int referenced = 0;
  for (int k = 0; k < song.song_length; ++k) {
    if (song.orders[k] + 1 > referenced) referenced = song.orders[k] + 1;
  }
  if (song.referenced_patterns != referenced) return fail("referenced_patterns miscounted");
  if (song.pattern_slots < referenced) return fail("an order names a missing pattern");
  for (int p = 0; p < song.pattern_slots; ++p) {
    const Pattern& pattern = song.patterns[p];
    if (pattern.rows < 1 || pattern.rows > 256) return fail("pattern rows outside 1..256");
    if (pattern.cells == nullptr) return fail("pattern without cells");
    // Cells lie row by row, one per channel: with 2 channels, row 3 of channel 1 is cell 3 * 2 + 1
    // = 7.
    for (int c = 0; c < pattern.rows * song.channel_count; ++c) {
      const PatternCell& cell = pattern.cells[c];
      if (cell.note > 96 && cell.note != key_off_note) return fail("note outside 0..96 and key-off");
      if (cell.instrument > 128) return fail("instrument number above 128");
    }
  }
  if (song.instrument_count < 0 || song.instrument_count > 128) return fail("instrument count");
  for (int i = 0; i < song.instrument_count; ++i) {
    const Instrument& ins = song.instruments[i];
    if (ins.sample_count < 0 || ins.sample_count > 16) return fail("sample count outside 0..16");
    // All 16 slots are checked, not just the used ones, because a note-map entry may name any slot
    // from 0 to 15. An unused slot must point at the shared empty_sample itself, so the comparison
    // is by address.
    for (int j = 0; j < 16; ++j) {
      if (ins.samples[j] == nullptr) return fail("null sample slot");
      if (j >= ins.sample_count && ins.samples[j] != &empty_sample) return fail("unused slot not empty");
    }
    for (uint8_t entry : ins.note_map) {
      if (entry >= 16) return fail("note-map entry of 16 or more");
    }
    for (const auto* env : {&ins.volume_envelope, &ins.panning_envelope}) {
      for (int k = 0; k < envelope_point_count; ++k) {
        if (env[0][k].y > 64) return fail("envelope level above 64");
      }
    }
    // The pair holds pointers to the envelope arrays, not copies. The point count is tested
    // against 12 only in the next loop, so this one needs its own bound. Equal ticks pass: 0, 10,
    // 10, 20 is in order.
    for (auto [env, points] : {std::pair{ins.volume_envelope, ins.volume_points},
                               std::pair{ins.panning_envelope, ins.panning_points}}) {
      for (int k = 1; k < points && k < envelope_point_count; ++k) {
        if (env[k].x < env[k - 1].x) return fail("envelope point earlier than the one before");
      }
    }
    for (auto [points, type, sustain, start, end] :
         {std::tuple{ins.volume_points, ins.volume_type, ins.volume_sustain, ins.volume_loop_start,
                     ins.volume_loop_end},
          std::tuple{ins.panning_points, ins.panning_type, ins.panning_sustain,
                     ins.panning_loop_start, ins.panning_loop_end}}) {
      if (points > envelope_point_count) return fail("more than 12 envelope points");
      if (points < 2 && type != 0) return fail("envelope of fewer than 2 points switched on");
      // With 3 points the indexes may reach 2; with none they must all be 0.
      int last = points > 0 ? points - 1 : 0;
      if (sustain > last || start > last || end > last) return fail("envelope index past the last point");
    }
    for (int j = 0; j < ins.sample_count; ++j) {
      const Sample& s = *ins.samples[j];
      if (s.loop_kind != 1 && s.loop_kind != 2 && s.loop_kind != 4) return fail("loop kind");
      // Added in 64 bits, since a start of 1 and a length of 0xffffffff would wrap to 0 in 32 bits
      // and pass the test below.
      uint64_t loop_end = static_cast<uint64_t>(s.loop_start) + s.loop_length;
      if (loop_end > s.length) return fail("loop end past the sample's end");
      if (s.loop_kind == 1 && (s.loop_start != 0 || s.loop_length != s.length)) {
        return fail("loopless sample whose loop is not the whole sample");
      }
      // Together with the loop-end test this also rules out looping samples of length 0, and it
      // keeps loop_end - 1 a valid index in the ping-pong check.
      if (s.loop_kind != 1 && s.loop_length == 0) return fail("looping sample with an empty loop");
      if (s.volume > 64) return fail("sample volume above 64");
      if ((s.length == 0) != (s.data == nullptr)) return fail("data present exactly when length > 0");
      if (s.data == nullptr) continue;
      if (s.bits != 16) return fail("loaded sample not 16-bit");
      // Reading the 8 points past the end also proves, under the address
      // sanitizer, that the buffer holds them.
      for (uint32_t k = 1; k < 8; ++k) {
        if (s.data[s.length + k] != 0) return fail("padding past the sample not zero");
      }
      // The point at loop_end repeats what playback reaches next: the loop's first point when it
      // wraps, its last when it turns back. For start 1 and length 3, point 4 equals point 1 in a
      // forward loop and point 3 in a ping-pong one.
      if (s.loop_kind == 2 && s.data[loop_end] != s.data[s.loop_start]) return fail("forward guard point");
      if (s.loop_kind == 4 && s.data[loop_end] != s.data[loop_end - 1]) return fail("ping-pong guard point");
      if (loop_end < s.length || s.loop_kind == 1) {
        if (s.loop_kind == 1 && s.data[s.length] != 0) return fail("point past a loopless sample not zero");
      }
    }
  }
  return "";
}
