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

void render_note(uint8_t* buffer, int byte_count, float frequency, float note_on_seconds,
                 float note_off_seconds, SynthEngine& engine, int sample_rate) {
  const int64_t held = sample_count(sample_rate, note_on_seconds);
  const int64_t released = sample_count(sample_rate, note_off_seconds);
  // Kept per thread: instruments rendered side by side would otherwise map,
  // fault in and unmap 256 KiB each, and those calls serialise on the
  // process's address space.
  thread_local std::vector<int32_t> rendered(held_block_samples);

  engine.set_note_frequency(frequency);
  engine.note_on();

  int64_t written = 0;  // bytes of buffer filled
  // Renders `total` samples in blocks of at most `block_size`; false once a
  // block does not fit whole, which ends the note (it is rendered all the
  // same: its noise reads count).
  auto play = [&](int64_t total, int block_size) {
    for (int64_t done = 0; done < total;) {
      int k = static_cast<int>(std::min<int64_t>(block_size, total - done));
      engine.render(rendered.data(), k);
      if (written >= byte_count || written + 2 * static_cast<int64_t>(k) > byte_count) return false;
      // Little-endian 16-bit samples, whatever the host's byte order.
      uint8_t* dst = buffer + written;
      if constexpr (std::endian::native == std::endian::little) {
        // Even offsets into the loader's allocation: aligned for 16 bits.
        int16_t* out = reinterpret_cast<int16_t*>(dst);
        for (int i = 0; i < k; ++i) {
          out[i] = static_cast<int16_t>(
              std::clamp(rendered[i], -instrument_sample_limit, instrument_sample_limit));
        }
      } else {
        for (int i = 0; i < k; ++i) {
          const uint16_t bits = static_cast<uint16_t>(static_cast<int16_t>(
              std::clamp(rendered[i], -instrument_sample_limit, instrument_sample_limit)));
          dst[2 * i] = static_cast<uint8_t>(bits & 0xFF);
          dst[2 * i + 1] = static_cast<uint8_t>(bits >> 8);
        }
      }
      written += 2 * static_cast<int64_t>(k);
      done += k;
    }
    return true;
  };

  if (!play(held, held_block_samples)) return;
  engine.note_off();
  play(released, release_block_samples);
}

