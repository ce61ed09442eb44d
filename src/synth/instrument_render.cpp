#include "synth/instrument_render.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "synth/patch.h"

namespace {

// One record serves every instrument rendered on a thread: each preset
// rewrites all its fields.
thread_local SynthPatch shared_patch;

// trunc(rate x seconds) in double precision, so 44100 x the float 0.1 gives
// 4410; a duration that is not a positive number renders nothing.
int64_t sample_count(int sample_rate, float seconds) {
  double samples = static_cast<double>(sample_rate) * seconds;
  if (!(samples > 0.0)) return 0;
  if (samples > 1e12) samples = 1e12;
  return static_cast<int64_t>(samples);
}

bool is_csyn(const uint8_t* data, size_t size) {
  return data && size >= csyn_header_size && std::memcmp(data, "CSYN", 4) == 0;
}

}  // namespace

bool configure_from_preset(const uint8_t* data, size_t size, SynthEngine& engine, int sample_rate,
                           PresetHeader* header) {
  if (!is_csyn(data, size)) return false;
  PresetDocument document;
  PresetHeader read = parse_preset(document, data, size);
  bind_patch(shared_patch, document);
  apply_patch(shared_patch, engine, sample_rate);
  if (header) *header = read;
  return true;
}


float note_to_frequency(int note) {
  return static_cast<float>(8.175798915640625 * std::pow(2.0, note * 0.08333333333333333));
}

int64_t note_rendered_samples(int byte_count, float note_on_seconds, float note_off_seconds,
                              int sample_rate) {
  const int64_t held = sample_count(sample_rate, note_on_seconds);
  const int64_t released = sample_count(sample_rate, note_off_seconds);
  int64_t written = 0, rendered = 0;
  // The same walk over the blocks as render_note's: a block is rendered
  // before it is known not to fit.
  auto play = [&](int64_t total, int block_size) {
    for (int64_t done = 0; done < total;) {
      const int64_t k = std::min<int64_t>(block_size, total - done);
      rendered += k;
      if (written >= byte_count || written + 2 * k > byte_count) return false;
      written += 2 * k;
      done += k;
    }
    return true;
  };
  if (play(held, held_block_samples)) play(released, release_block_samples);
  return rendered;
}

NoteSteps::NoteSteps(uint8_t* buffer, int byte_count, float frequency, float note_on_seconds,
                     float note_off_seconds, SynthEngine& engine, int sample_rate,
                     std::vector<int32_t>& block, int32_t noise_position)
    : buffer_(buffer),
      byte_count_(byte_count),
      held_(sample_count(sample_rate, note_on_seconds)),
      released_(sample_count(sample_rate, note_off_seconds)),
      engine_(engine),
      block_(block),
      noise_(noise_position) {
  block_.resize(held_block_samples);
  engine_.set_note_frequency(frequency);
  engine_.note_on();
  begin_block();
}

bool NoteSteps::mix() {
  if (stage_ == Stage::over) return false;
  const int32_t thread_position = noise_index;
  noise_index = noise_;
  const bool mixed = engine_.mix_window();
  noise_ = noise_index;
  noise_index = thread_position;
  return mixed;
}

void NoteSteps::filtered() {
  if (stage_ == Stage::over || engine_.mixing()) return;
  // A block is rendered before it is known not to fit, which ends the note
  // (its noise reads count all the same).
  if (written_ >= byte_count_ || written_ + 2 * static_cast<int64_t>(block_length_) > byte_count_) {
    stage_ = Stage::over;
    return;
  }
  // Little-endian 16-bit samples, whatever the host's byte order.
  uint8_t* dst = buffer_ + written_;
  const int k = block_length_;
  if constexpr (std::endian::native == std::endian::little) {
    // Even offsets into the loader's allocation: aligned for 16 bits.
    int16_t* out = reinterpret_cast<int16_t*>(dst);
    for (int i = 0; i < k; ++i) {
      out[i] = static_cast<int16_t>(
          std::clamp(block_[i], -instrument_sample_limit, instrument_sample_limit));
    }
  } else {
    for (int i = 0; i < k; ++i) {
      const uint16_t bits = static_cast<uint16_t>(static_cast<int16_t>(
          std::clamp(block_[i], -instrument_sample_limit, instrument_sample_limit)));
      dst[2 * i] = static_cast<uint8_t>(bits & 0xFF);
      dst[2 * i + 1] = static_cast<uint8_t>(bits >> 8);
    }
  }
  written_ += 2 * static_cast<int64_t>(k);
  done_ += k;
  begin_block();
}

// The held samples in blocks of up to 65536, then the note off and the
// released ones in blocks of up to 16384.
void NoteSteps::begin_block() {
  for (;;) {
    const bool held = stage_ == Stage::held;
    const int64_t total = held ? held_ : released_;
    if (done_ < total) {
      const int size = held ? held_block_samples : release_block_samples;
      block_length_ = static_cast<int>(std::min<int64_t>(size, total - done_));
      engine_.begin_render(block_.data(), block_length_);
      return;
    }
    if (!held) {
      stage_ = Stage::over;
      return;
    }
    engine_.note_off();
    stage_ = Stage::released;
    done_ = 0;
  }
}

void render_note(uint8_t* buffer, int byte_count, float frequency, float note_on_seconds,
                 float note_off_seconds, SynthEngine& engine, int sample_rate) {
  // Kept per thread: instruments rendered side by side would otherwise map,
  // fault in and unmap 256 KiB each, and those calls serialise on the
  // process's address space.
  thread_local std::vector<int32_t> block;
  NoteSteps note(buffer, byte_count, frequency, note_on_seconds, note_off_seconds, engine,
                 sample_rate, block, noise_index);
  render_alone(note);
  noise_index = note.noise_position();
}

void render_alone(NoteSteps& note) {
  while (note.mix()) {
    note.engine().filter_window();
    note.filtered();
  }
}

void render_notes_together(NoteSteps& a, NoteSteps& b) {
  for (;;) {
    const bool mixed_a = a.mix();
    const bool mixed_b = b.mix();
    if (mixed_a && mixed_b) {
      filter_windows_together(a.engine(), b.engine());
    } else if (mixed_a) {
      a.engine().filter_window();
    } else if (mixed_b) {
      b.engine().filter_window();
    } else {
      return;
    }
    a.filtered();
    b.filtered();
  }
}
