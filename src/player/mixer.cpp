#include "player/mixer.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#endif

#include "cpu/cpu_features.h"
#include "player/xm_format.h"

MixerVoice mixer_voices[mixer_voice_count];

namespace {

using Wide = __int128;  // boundary arithmetic on 32.32 positions without overflow

// A volume change ramps over 128 frames at 44100 Hz (2.9 ms), as many more or
// fewer frames as the output rate asks. Until it is set up, and for a rate
// that makes no sense, the mixer runs at that reference rate.
constexpr int ramp_reference_frames = 128;
constexpr int ramp_reference_rate = 44100;

int output_rate = ramp_reference_rate;
int ramp_frames = ramp_reference_frames;
float ramp_reciprocal = 1.0f / ramp_reference_frames;

constexpr uint32_t low_word = 0xffffffffu;

// Linear interpolation between point i and i + 1; the fraction loses its
// lowest bit so that it fits a float's 31-bit scale exactly as a product.
inline float point_value(const int16_t* points, uint64_t position) {
  const uint32_t i = static_cast<uint32_t>(position >> 32);
  const float t = static_cast<float>(static_cast<uint32_t>(position & low_word) >> 1) *
                  (1.0f / 2147483648.0f);
  const float a = points[i];
  const float b = points[i + 1];
  return a + t * (b - a);
}

#if defined(__SSE2__)
inline int point_pair(const int16_t* points, uint64_t position) {
  int32_t pair;
  std::memcpy(&pair, points + (position >> 32), sizeof pair);
  return pair;
}
#endif

// Adds `frames` frames of a voice at constant gains into `o` and returns
// the position after them. `delta` is the step, or its negation modulo 2^64
// for a voice moving backward. Four frames a pass where SSE2 is at hand:
// the same single-precision operations per value as the scalar loop, so
// the sums are bit-identical; the scalar loop serves the rest.
__attribute__((always_inline)) inline uint64_t add_constant_gain(const int16_t* points, uint64_t pos, uint64_t delta, float g1,
                                  float g2, float* o, int frames) {
  int k = 0;
#if defined(__SSE2__)
  const __m128 gains = _mm_setr_ps(g2, g1, g2, g1);
  const __m128 fraction_scale = _mm_set1_ps(1.0f / 2147483648.0f);
  // The low words of the four positions advance by four low words of the
  // step a pass, modulo 2^32 like the positions themselves.
  const auto low = static_cast<uint32_t>(pos);
  const auto low_step = static_cast<uint32_t>(delta);
  __m128i fractions = _mm_setr_epi32(static_cast<int>(low), static_cast<int>(low + low_step),
                                     static_cast<int>(low + 2 * low_step),
                                     static_cast<int>(low + 3 * low_step));
  const __m128i fraction_step = _mm_set1_epi32(static_cast<int>(4 * low_step));
  for (; k + 4 <= frames; k += 4) {
    const uint64_t p1 = pos + delta;
    const uint64_t p2 = p1 + delta;
    const uint64_t p3 = p2 + delta;
    // Points i and i + 1 of each frame in one 32-bit word: i in the low
    // half, i + 1 in the high half (little-endian).
    const __m128i pairs = _mm_setr_epi32(point_pair(points, pos), point_pair(points, p1),
                                         point_pair(points, p2), point_pair(points, p3));
    const __m128 a = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16));
    const __m128 b = _mm_cvtepi32_ps(_mm_srai_epi32(pairs, 16));
    const __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(fractions, 1)), fraction_scale);
    const __m128 value = _mm_add_ps(a, _mm_mul_ps(t, _mm_sub_ps(b, a)));
    float* out = o + 2 * k;
    _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_mul_ps(_mm_unpacklo_ps(value, value), gains)));
    _mm_storeu_ps(out + 4,
                  _mm_add_ps(_mm_loadu_ps(out + 4), _mm_mul_ps(_mm_unpackhi_ps(value, value), gains)));
    fractions = _mm_add_epi32(fractions, fraction_step);
    pos = p3 + delta;
  }
#endif
  for (; k < frames; ++k) {
    const float value = point_value(points, pos);
    o[2 * k] += value * g2;
    o[2 * k + 1] += value * g1;
    pos += delta;
  }
  return pos;
}

#if defined(__x86_64__) && defined(__SSE2__)
// Eight frames a pass on machines with AVX2, chosen at run time so the
// build needs no special flags. The same single-precision operations per
// value in the same order (AVX2 without FMA: no multiply-add fusing), so
// the sums stay bit-identical to the four-frame and scalar loops, which
// serve the rest of the chunk.
__attribute__((target("avx2"))) uint64_t add_constant_gain_avx2(const int16_t* points,
                                                                 uint64_t pos, uint64_t delta,
                                                                 float g1, float g2, float* o,
                                                                 int frames) {
  int k = 0;
  const __m256 gains = _mm256_setr_ps(g2, g1, g2, g1, g2, g1, g2, g1);
  const __m256 fraction_scale = _mm256_set1_ps(1.0f / 2147483648.0f);
  const auto low = static_cast<uint32_t>(pos);
  const auto low_step = static_cast<uint32_t>(delta);
  __m256i fractions = _mm256_setr_epi32(
      static_cast<int>(low), static_cast<int>(low + low_step), static_cast<int>(low + 2 * low_step),
      static_cast<int>(low + 3 * low_step), static_cast<int>(low + 4 * low_step),
      static_cast<int>(low + 5 * low_step), static_cast<int>(low + 6 * low_step),
      static_cast<int>(low + 7 * low_step));
  const __m256i fraction_step = _mm256_set1_epi32(static_cast<int>(8 * low_step));
  for (; k + 8 <= frames; k += 8) {
    const uint64_t p1 = pos + delta;
    const uint64_t p2 = p1 + delta;
    const uint64_t p3 = p2 + delta;
    const uint64_t p4 = p3 + delta;
    const uint64_t p5 = p4 + delta;
    const uint64_t p6 = p5 + delta;
    const uint64_t p7 = p6 + delta;
    const __m256i pairs = _mm256_setr_epi32(point_pair(points, pos), point_pair(points, p1),
                                            point_pair(points, p2), point_pair(points, p3),
                                            point_pair(points, p4), point_pair(points, p5),
                                            point_pair(points, p6), point_pair(points, p7));
    const __m256 a = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16));
    const __m256 b = _mm256_cvtepi32_ps(_mm256_srai_epi32(pairs, 16));
    const __m256 t =
        _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(fractions, 1)), fraction_scale);
    const __m256 value = _mm256_add_ps(a, _mm256_mul_ps(t, _mm256_sub_ps(b, a)));
    // Frames 0, 0, 1, 1 | 4, 4, 5, 5 and 2, 2, 3, 3 | 6, 6, 7, 7, put back
    // in frame order.
    const __m256 lo = _mm256_unpacklo_ps(value, value);
    const __m256 hi = _mm256_unpackhi_ps(value, value);
    const __m256 first = _mm256_permute2f128_ps(lo, hi, 0x20);
    const __m256 second = _mm256_permute2f128_ps(lo, hi, 0x31);
    float* out = o + 2 * k;
    _mm256_storeu_ps(out, _mm256_add_ps(_mm256_loadu_ps(out), _mm256_mul_ps(first, gains)));
    _mm256_storeu_ps(out + 8,
                     _mm256_add_ps(_mm256_loadu_ps(out + 8), _mm256_mul_ps(second, gains)));
    fractions = _mm256_add_epi32(fractions, fraction_step);
    pos = p7 + delta;
  }
  return add_constant_gain(points, pos, delta, g1, g2, o + 2 * k, frames - k);
}

uint64_t add_constant_gain_sse2(const int16_t* points, uint64_t pos, uint64_t delta, float g1,
                                float g2, float* o, int frames) {
  return add_constant_gain(points, pos, delta, g1, g2, o, frames);
}

using ConstantGainLoop = uint64_t (*)(const int16_t*, uint64_t, uint64_t, float, float, float*,
                                      int);
ConstantGainLoop pick_constant_gain_loop() {
  return cpu_has_avx2() ? add_constant_gain_avx2 : add_constant_gain_sse2;
}
const ConstantGainLoop wide_constant_gain_loop = pick_constant_gain_loop();

inline void constant_gain_loop(const Sample& sample, uint64_t pos, uint64_t delta, float g1,
                               float g2, float* o, int frames) {
  wide_constant_gain_loop(sample.data, pos, delta, g1, g2, o, frames);
}
#else
inline void constant_gain_loop(const Sample& sample, uint64_t pos, uint64_t delta, float g1,
                               float g2, float* o, int frames) {
  add_constant_gain(sample.data, pos, delta, g1, g2, o, frames);
}
#endif

// The span a voice travels in. A loop end beyond the sample's points (a
// malformed module) is pulled back to the last point so no read leaves the
// data; well-formed samples are unchanged.
struct Span {
  uint64_t start;  // loop start, 32.32
  uint64_t end;    // loop end, 32.32
  uint32_t start_point;
  uint32_t end_point;
};

Span voice_span(const Sample& sample) {
  uint64_t end = static_cast<uint64_t>(sample.loop_start) + sample.loop_length;
  if (end > sample.length) end = sample.length;
  uint64_t start = sample.loop_start < end ? sample.loop_start : end;
  return {start << 32, end << 32, static_cast<uint32_t>(start), static_cast<uint32_t>(end)};
}

inline uint64_t clamp_position(Wide p) { return p < 0 ? 0 : static_cast<uint64_t>(p); }

// ceil(d / s) for d below 2^48 and s below 2^56, from the product with a
// reciprocal of s in double precision (exact to well under one unit there)
// and an integer correction. The reciprocal is kept per voice and step: a
// 64-bit division per chunk shows in short loops, which reach their
// boundary every few dozen frames.
struct StepInverse {
  uint64_t step;
  double inverse;
};
StepInverse step_inverses[mixer_voice_count];

inline uint64_t ceil_divide(uint64_t d, uint64_t s, double inverse) {
  // Signed conversions: single instructions, and d and the quotient are
  // far below 2^63.
  auto n = static_cast<uint64_t>(static_cast<int64_t>(static_cast<double>(static_cast<int64_t>(d)) * inverse));
  while (n * s < d) ++n;
  while (n > 0 && (n - 1) * s >= d) --n;
  return n;
}

// Frames until the boundary, or -1 when it lies beyond `left` frames. The
// count is taken from the distance and step cut to 24 fraction bits; where
// that cut would let a rendered frame land on or past the boundary, the
// exact count is used instead, so interpolation never reads outside the
// loop (a ping-pong loop at point 0 would otherwise read point -1).
int64_t frames_to_boundary(uint64_t distance, uint64_t step, int left, int voice_index) {
  if (step == 0) return -1;
  uint64_t n = static_cast<uint64_t>(left) + 1;
  if ((distance >> 32) < (uint64_t{1} << 24)) {
    const uint64_t d24 = distance >> 8;
    const uint64_t s24 = ((step >> 32) << 24) + ((step & low_word) >> 8);
    if (s24 != 0) {
      StepInverse& cached = step_inverses[static_cast<unsigned>(voice_index) % mixer_voice_count];
      if (cached.step != s24) {
        cached.step = s24;
        cached.inverse = 1.0 / static_cast<double>(static_cast<int64_t>(s24));
      }
      n = ceil_divide(d24, s24, cached.inverse);
    }
  }
  const uint64_t rendered = n <= static_cast<uint64_t>(left) ? n : static_cast<uint64_t>(left);
  // (rendered - 1) x step >= distance, in 64 bits unless the product
  // overflows (and then certainly exceeds the distance).
  uint64_t travelled = 0;
  const bool beyond = __builtin_mul_overflow(rendered - 1, step, &travelled);
  if (rendered > 0 && (beyond || travelled >= distance)) {
    n = static_cast<uint64_t>((static_cast<Wide>(distance) + step - 1) / step);
  }
  return n <= static_cast<uint64_t>(left) ? static_cast<int64_t>(n) : -1;
}

// Puts a position that reached the boundary back inside the loop, or stops
// the voice. Returns false when the voice stopped.
bool handle_boundary(MixerVoice& voice, const Sample& sample, const Span& span, Wide p) {
  const Wide length = static_cast<Wide>(span.end) - span.start;
  if (sample.loop_kind == xm::loop_forward && length > 0) {
    // At least one loop length back; more when a wide step overshot (the
    // division only then: this runs at every pass of a short loop).
    const Wide over = (p >> 32) - span.end_point;
    const auto points = static_cast<uint64_t>(length >> 32);
    Wide loops = 1;
    if (over >= static_cast<Wide>(points)) loops = static_cast<uint64_t>(over) / points + 1;
    voice.position = clamp_position(p - loops * length);
    return true;
  }
  if (sample.loop_kind == xm::loop_ping_pong && length > 0) {
    const Wide start = span.start;
    const Wide end = span.end;
    bool forward = voice.direction != voice_backward;
    // The mirrors sit half a 2^-32 unit inside the loop ends.
    if (forward) {
      p = 2 * end - p - 1;
      forward = false;
    } else {
      p = 2 * start - p - 1;
      forward = true;
    }
    const bool outside = forward ? (p >> 32) >= span.end_point : (p >> 32) < span.start_point;
    if (outside) {
      // Further reflections unfold to a walk of period two loop lengths.
      const Wide unfolded = forward ? p : 2 * end - 1 - p;
      Wide r = (unfolded - start) % (2 * length);
      if (r < 0) r += 2 * length;
      if (r < length) {
        p = start + r;
        forward = true;
      } else {
        p = 2 * end - 1 - (start + r);
        forward = false;
      }
    }
    voice.position = clamp_position(p);
    voice.direction = forward ? voice_forward : voice_backward;
    return true;
  }
  voice.sample = nullptr;
  voice.position = 0;
  return false;
}

// A voice moving forward through a forward loop at settled gains, the
// usual state of a sustained note: the same chunks, wraps and sums as the
// general loop in mix_voice, without its per-chunk ramp set-up (a no-op
// while no ramp runs and none is due) or tests for a stop that a forward
// loop never makes. Short loops reach their end every few dozen frames, so
// this is where the chunk overhead shows.
bool settled_forward_loop(const MixerVoice& voice, const Sample& sample, const Span& span) {
  return sample.loop_kind == xm::loop_forward && span.end > span.start && voice.direction != voice_backward &&
         voice.ramp_left == 0 && (voice.current_first >> 8) == voice.target_first &&
         (voice.current_second >> 8) == voice.target_second;
}

void mix_forward_loop(MixerVoice& voice, const Sample& sample, const Span& span, float* out,
                      int left) {
  // What the ramp set-up of the general loop leaves when no ramp is due.
  voice.ramp_target_first = voice.target_first;
  voice.ramp_target_second = voice.target_second;
  voice.ramp_step_first = 0.0f;
  voice.ramp_step_second = 0.0f;
  const float g1 = static_cast<float>(voice.target_first) / 255.0f;
  const float g2 = static_cast<float>(voice.target_second) / 255.0f;
  const bool audible = voice.target_first != 0 || voice.target_second != 0;
  const uint64_t step = voice.step;
  // frames_to_boundary and the forward wrap of handle_boundary, unrolled
  // here with the per-voice constants taken once: a faded voice in a short
  // loop does nothing else, and there are many of them.
  const uint64_t s24 = step >> 8;  // the step cut to 24 fraction bits
  double inverse = 0.0;
  if (s24 != 0) {
    StepInverse& cached = step_inverses[static_cast<unsigned>(voice.index) % mixer_voice_count];
    if (cached.step != s24) {
      cached.step = s24;
      cached.inverse = 1.0 / static_cast<double>(static_cast<int64_t>(s24));
    }
    inverse = cached.inverse;
  }
  const uint64_t length = span.end - span.start;
  const uint64_t loop_points = length >> 32;
  uint64_t pos = voice.position;
  while (left > 0) {
    const uint64_t distance = pos < span.end ? span.end - pos : 0;
    uint64_t n = static_cast<uint64_t>(left) + 1;
    if (step != 0 && s24 != 0 && (distance >> 32) < (uint64_t{1} << 24)) {
      n = ceil_divide(distance >> 8, s24, inverse);
      const uint64_t rendered = n <= static_cast<uint64_t>(left) ? n : static_cast<uint64_t>(left);
      uint64_t travelled = 0;
      const bool beyond = __builtin_mul_overflow(rendered - 1, step, &travelled);
      if (rendered > 0 && (beyond || travelled >= distance)) {
        n = static_cast<uint64_t>((static_cast<Wide>(distance) + step - 1) / step);
      }
    } else {
      const int64_t to_boundary = frames_to_boundary(distance, step, left, voice.index);
      if (to_boundary >= 0) n = static_cast<uint64_t>(to_boundary);
    }
    const bool reaches = n <= static_cast<uint64_t>(left);
    const int chunk = reaches ? static_cast<int>(n) : left;
    if (audible) constant_gain_loop(sample, pos, step, g1, g2, out, chunk);
    out += 2 * static_cast<size_t>(chunk);
    left -= chunk;
    uint64_t moved = 0;
    uint64_t end_position = 0;
    if (__builtin_mul_overflow(static_cast<uint64_t>(chunk), step, &moved) ||
        __builtin_add_overflow(pos, moved, &end_position)) {
      // Beyond 64 bits: the general arithmetic.
      const Wide wide_end = static_cast<Wide>(pos) + static_cast<Wide>(chunk) * step;
      if (!reaches) {
        voice.position = clamp_position(wide_end);
        return;
      }
      handle_boundary(voice, sample, span, wide_end);
      pos = voice.position;
      continue;
    }
    if (!reaches) {
      voice.position = end_position;
      return;
    }
    // At least one loop length back, more when a wide step overshot; the
    // integer part may also still lie before the loop end when the cut
    // count stopped short, and then one length is taken off all the same.
    const auto integer = static_cast<int64_t>(end_position >> 32);
    const int64_t over = integer - static_cast<int64_t>(span.end_point);
    uint64_t loops = 1;
    if (over >= static_cast<int64_t>(loop_points)) loops = static_cast<uint64_t>(over) / loop_points + 1;
    uint64_t back = 0;
    if (__builtin_mul_overflow(loops, length, &back) || back > end_position) {
      pos = 0;
    } else {
      pos = end_position - back;
    }
  }
  voice.position = pos;
}

// Starts a ramp towards the voice's target gains when they moved since the
// running ramp (if any) was set.
void update_ramp(MixerVoice& voice) {
  const bool ramp_continues = voice.ramp_left != 0 && voice.target_first == voice.ramp_target_first &&
                              voice.target_second == voice.ramp_target_second;
  if (ramp_continues) return;
  voice.ramp_target_first = voice.target_first;
  voice.ramp_target_second = voice.target_second;
  const int d1 = voice.target_first - (voice.current_first >> 8);
  const int d2 = voice.target_second - (voice.current_second >> 8);
  voice.ramp_step_first = d1 != 0 ? static_cast<float>(d1) * (1.0f / 255.0f) * ramp_reciprocal : 0.0f;
  voice.ramp_step_second = d2 != 0 ? static_cast<float>(d2) * (1.0f / 255.0f) * ramp_reciprocal : 0.0f;
  voice.ramp_left = (d1 != 0 || d2 != 0) ? ramp_frames : 0;
}

// How many frames the next chunk mixes: up to the loop or sample boundary
// (`reaches` then says the chunk ends on it), at most `left`, and never past
// the end of a running ramp.
int chunk_frames(MixerVoice& voice, const Span& span, int left, bool& reaches) {
  const bool forward = voice.direction != voice_backward;
  const uint64_t position = voice.position;
  uint64_t distance;
  if (forward) {
    distance = position < span.end ? span.end - position : 0;
  } else {
    distance = position > span.start ? position - span.start : 0;
  }
  const int64_t to_boundary = frames_to_boundary(distance, voice.step, left, voice.index);
  int chunk = to_boundary >= 0 ? static_cast<int>(to_boundary) : left;
  reaches = to_boundary >= 0;
  update_ramp(voice);
  if (voice.ramp_left != 0 && chunk > voice.ramp_left) {
    chunk = voice.ramp_left;
    reaches = false;
  }
  return chunk;
}

// Stereo follows the XM convention: panning 0 is full left, 255 full right.
// The first gain (volume x panning / 255) feeds the right sample of each
// pair, the second (volume x (255 - panning) / 255) the left.
//
// `chunk` frames from `pos` with the gains stepping along the ramp; when the
// ramp ends the gains land exactly on their targets.
void mix_ramped(MixerVoice& voice, const int16_t* points, uint64_t pos, bool forward, float* o, int chunk) {
  const uint64_t step = voice.step;
  float g1 = static_cast<float>(voice.current_first) / 256.0f / 255.0f;
  float g2 = static_cast<float>(voice.current_second) / 256.0f / 255.0f;
  const float s1 = voice.ramp_step_first;
  const float s2 = voice.ramp_step_second;
  for (int k = 0; k < chunk; ++k) {
    const float value = point_value(points, pos);
    o[0] += value * g2;
    o[1] += value * g1;
    g1 += s1;
    g2 += s2;
    pos = forward ? pos + step : pos - step;
    o += 2;
  }
  voice.current_first = static_cast<int32_t>(std::lround(g1 * 255.0f * 256.0f));
  voice.current_second = static_cast<int32_t>(std::lround(g2 * 255.0f * 256.0f));
  voice.ramp_left -= chunk;
  if (voice.ramp_left == 0) {
    voice.ramp_step_first = 0.0f;
    voice.ramp_step_second = 0.0f;
    voice.current_first = 256 * voice.target_first;
    voice.current_second = 256 * voice.target_second;
  }
}

// Mixes `left` frames of one voice into `out`, chunk by chunk: each chunk
// runs to the next loop or sample boundary or the end of a gain ramp,
// whichever comes first, so that the inner loops test nothing per frame.
void mix_voice(MixerVoice& voice, float* out, int left) {
  while (left > 0 && voice.sample != nullptr) {
    const Sample& sample = *voice.sample;
    if (sample.data == nullptr) {
      voice.sample = nullptr;
      voice.position = 0;
      return;
    }
    const Span span = voice_span(sample);
    if (settled_forward_loop(voice, sample, span)) {
      mix_forward_loop(voice, sample, span, out, left);
      return;
    }
    const bool forward = voice.direction != voice_backward;
    const uint64_t position = voice.position;
    const uint64_t step = voice.step;
    bool reaches = false;
    const int chunk = chunk_frames(voice, span, left, reaches);

    if (voice.ramp_left != 0) {
      mix_ramped(voice, sample.data, position, forward, out, chunk);
    } else if (voice.target_first != 0 || voice.target_second != 0) {
      // A faded voice plays on silently: adding value x 0 changes no sum,
      // so only its position moves (the end position below).
      const float g1 = static_cast<float>(voice.target_first) / 255.0f;
      const float g2 = static_cast<float>(voice.target_second) / 255.0f;
      constant_gain_loop(sample, position, forward ? step : uint64_t{0} - step, g1, g2, out, chunk);
    }
    out += 2 * static_cast<size_t>(chunk);
    left -= chunk;

    // The end position as a signed value: a backward chunk may end just
    // below point 0.
    const Wide moved = static_cast<Wide>(chunk) * step;
    const Wide end_position = forward ? static_cast<Wide>(position) + moved
                                      : static_cast<Wide>(position) - moved;
    if (reaches) {
      if (!handle_boundary(voice, sample, span, end_position)) return;
    } else {
      // Frames are left only when a ramp cut the chunk short.
      voice.position = clamp_position(end_position);
    }
  }
}

}  // namespace

int ramp_length() { return ramp_frames; }
int mixer_rate() { return output_rate; }

void mixer_setup(int rate) {
  output_rate = rate > 0 ? rate : ramp_reference_rate;
  ramp_frames = static_cast<int>(static_cast<int64_t>(output_rate) * ramp_reference_frames / ramp_reference_rate);
  if (ramp_frames < 1) ramp_frames = 1;
  ramp_reciprocal = 1.0f / static_cast<float>(ramp_frames);
  for (int i = 0; i < mixer_voice_count; ++i) {
    mixer_voices[i] = MixerVoice{};
    mixer_voices[i].index = i;
    mixer_voices[i].step = uint64_t{1} << 32;
  }
}

void mix_voices(float* destination, int frames) {
  if (destination == nullptr || frames < 1) return;
  for (MixerVoice& voice : mixer_voices) {
    if (voice.sample != nullptr) mix_voice(voice, destination, frames);
  }
}

namespace {

#if defined(__x86_64__) && defined(__SSE2__)
// Sixteen values a pass with AVX2: the same clip and conversion (nearest,
// ties to even) as the four-value steps below. Returns the values done.
__attribute__((target("avx2"))) int convert_avx2(int16_t* destination, const float* source,
                                                 int values) {
  const __m256 high = _mm256_set1_ps(32767.0f);
  const __m256 low = _mm256_set1_ps(-32768.0f);
  int i = 0;
  for (; i + 16 <= values; i += 16) {
    const __m256 a = _mm256_max_ps(_mm256_min_ps(_mm256_loadu_ps(source + i), high), low);
    const __m256 b = _mm256_max_ps(_mm256_min_ps(_mm256_loadu_ps(source + i + 8), high), low);
    // The pack works per 128-bit half; the permute puts the halves back in
    // order.
    const __m256i packed = _mm256_packs_epi32(_mm256_cvtps_epi32(a), _mm256_cvtps_epi32(b));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i),
                        _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)));
  }
  return i;
}

const bool convert_wide = cpu_has_avx2();
#endif

}  // namespace

void convert_to_pcm16(int16_t* destination, const float* source, int frames) {
  if (destination == nullptr || source == nullptr || frames <= 0) return;
  const int values = 2 * frames;
  // Clipping first and rounding after gives the same result as the other
  // way round, and inside 16 bits adding and removing 1.5 x 2^23 rounds to
  // the nearest integer, ties to even, in the default rounding mode.
  // Inline and vectorisable, unlike a call to nearbyint per value.
  constexpr float shift = 12582912.0f;
  int i = 0;
#if defined(__x86_64__) && defined(__SSE2__)
  if (convert_wide) i = convert_avx2(destination, source, values);
#endif
#if defined(__SSE2__)
  // The same in eight-value steps: clip, convert (nearest, ties to even),
  // pack.
  const __m128 high = _mm_set1_ps(32767.0f);
  const __m128 low = _mm_set1_ps(-32768.0f);
  for (; i + 8 <= values; i += 8) {
    const __m128 a = _mm_max_ps(_mm_min_ps(_mm_loadu_ps(source + i), high), low);
    const __m128 b = _mm_max_ps(_mm_min_ps(_mm_loadu_ps(source + i + 4), high), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i),
                     _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
  }
#endif
  for (; i < values; ++i) {
    float v = source[i];
    v = v > 32767.0f ? 32767.0f : v;
    v = v < -32768.0f ? -32768.0f : v;
    v = (v + shift) - shift;
    destination[i] = static_cast<int16_t>(v);
  }
}
