#include "synth/engine.h"

#include <cmath>
#include <initializer_list>

int32_t pitch_env_table[pitch_table_size];
int32_t pitch_lfo_table[pitch_table_size];

namespace {

void build_pitch_tables() {
  static bool built = false;
  if (built) return;
  for (int i = 0; i < pitch_table_size; ++i) {
    pitch_env_table[i] = static_cast<int32_t>(std::pow(2.0, i * 0.001953125) * 16384.0);
    pitch_lfo_table[i] = static_cast<int32_t>(std::pow(2.0, (i - 1024) * 0.000244140625) * 16384.0);
  }
  built = true;
}

// An envelope1 output outside 0..131071 or an LFO value outside
// -131072..131071 (gains or volumes of 2.0 or more, negative gains) would
// index outside the pitch tables; the index is held at the nearest end.
inline int32_t table_index(int32_t i) {
  if (i < 0) return 0;
  if (i >= pitch_table_size) return pitch_table_size - 1;
  return i;
}

inline int32_t scale_increment(int32_t increment, int32_t factor) {
  return static_cast<int32_t>((static_cast<int64_t>(increment) * factor) >> 14);
}

constexpr uint32_t env1_freq[3] = {env1_target::freq1, env1_target::freq2, env1_target::freq3};
constexpr uint32_t env1_pwidth[3] = {env1_target::pwidth1, env1_target::pwidth2,
                                     env1_target::pwidth3};
constexpr uint32_t lfo_freq[3] = {lfo_target::freq1, lfo_target::freq2, lfo_target::freq3};
constexpr uint32_t lfo_pwidth[3] = {lfo_target::pwidth1, lfo_target::pwidth2, lfo_target::pwidth3};
constexpr uint32_t lfo_volume[3] = {lfo_target::volume1, lfo_target::volume2,
                                    lfo_target::volume3};

}  // namespace

SynthEngine::SynthEngine(int sample_rate)
    : osc1_(sample_rate),
      osc2_(sample_rate),
      osc3_(sample_rate),
      filter_(sample_rate),
      lfo1_(sample_rate),
      lfo2_(sample_rate),
      sample_rate_(sample_rate) {
  build_pitch_tables();
  // Two octaves below middle C until a note is set.
  for (Oscillator* o : {&osc1_, &osc2_, &osc3_}) o->set_note_freq(65.40639f);
}

void SynthEngine::set_note_frequency(float frequency) {
  osc1_.set_note_freq(frequency);
  osc2_.set_note_freq(frequency);
  osc3_.set_note_freq(frequency);
  filter_.set_note_freq(frequency);
}

void SynthEngine::note_on() {
  for (Oscillator* o : {&osc1_, &osc2_, &osc3_}) {
    o->start();
    o->envelope().trigger();
  }
  filter_.envelope().trigger();
  envelope1_.trigger();
  lfo1_.reset();
  lfo2_.reset();
}

void SynthEngine::note_off() {
  osc1_.envelope().begin_release();
  osc2_.envelope().begin_release();
  osc3_.envelope().begin_release();
  filter_.envelope().begin_release();
  envelope1_.begin_release();
}

// The patch's modulation routings decide, once per render, which of the
// per-block updates below have anything to do.
SynthEngine::Routes SynthEngine::routes() const {
  const uint32_t lfo_any = lfo1_targets_ | lfo2_targets_;
  Routes r;
  r.pitch = (env1_targets_ & (env1_target::freq1 | env1_target::freq2 | env1_target::freq3)) != 0 ||
            (lfo_any & (lfo_target::freq1 | lfo_target::freq2 | lfo_target::freq3)) != 0;
  r.width = (env1_targets_ & (env1_target::pwidth1 | env1_target::pwidth2 | env1_target::pwidth3)) != 0 ||
            (lfo_any & (lfo_target::pwidth1 | lfo_target::pwidth2 | lfo_target::pwidth3)) != 0;
  r.volume = (lfo_any & (lfo_target::volume1 | lfo_target::volume2 | lfo_target::volume3)) != 0;
  r.cutoff_lfo = (lfo_any & lfo_target::filter) != 0;
  // A full-scale modulator (+-65536) times a depth is a phase offset of
  // +-fm_depth radians in 24-bit units (0.159... is 1 / 2 pi).
  r.depth2 = static_cast<int32_t>(fm_depth2_ * 256.0 * 0.15915494307111402);
  r.depth3 = static_cast<int32_t>(fm_depth3_ * 256.0 * 0.15915494307111402);
  r.phase = r.depth2 > 0 || r.depth3 > 0 || (lfo_any & (lfo_target::fm1 | lfo_target::fm2)) != 0;
  return r;
}

// Once per block of up to 16 samples: the envelope and LFO values e1, l1, l2
// move pitch, pulse width, volume, cutoff and resonance, and give the phase
// modulation depths of oscillators 2 and 3 for the block.
SynthEngine::Depths SynthEngine::modulate(const Routes& r, int32_t e1, int32_t l1, int32_t l2,
                                          float base_resonance) {
  Oscillator* oscs[3] = {&osc1_, &osc2_, &osc3_};
  Depths d{r.depth2, r.depth3};
  if (r.phase) {
    d.second = r.depth2 + ((lfo1_targets_ & lfo_target::fm1) ? l1 >> 7 : 0) +
               ((lfo2_targets_ & lfo_target::fm1) ? l2 >> 7 : 0);
    d.third = r.depth3 + ((lfo1_targets_ & lfo_target::fm2) ? l1 >> 7 : 0) +
              ((lfo2_targets_ & lfo_target::fm2) ? l2 >> 7 : 0);
  }
  if (r.pitch) {
    for (int k = 0; k < 3; ++k) {
      int32_t inc = oscs[k]->base_increment();
      if (env1_targets_ & env1_freq[k]) inc = scale_increment(inc, pitch_env_table[table_index(e1 >> 6)]);
      if (lfo1_targets_ & lfo_freq[k]) {
        inc = scale_increment(inc, pitch_lfo_table[table_index((l1 + 0x20000) >> 7)]);
      }
      if (lfo2_targets_ & lfo_freq[k]) {
        inc = scale_increment(inc, pitch_lfo_table[table_index((l2 + 0x20000) >> 7)]);
      }
      oscs[k]->set_increment(inc);
    }
  }
  if (r.width) {
    for (int k = 0; k < 3; ++k) {
      int64_t w = oscs[k]->base_width();
      if (env1_targets_ & env1_pwidth[k]) w += static_cast<int64_t>(e1) * 128;
      if (lfo1_targets_ & lfo_pwidth[k]) w += static_cast<int64_t>(l1) * 128;
      if (lfo2_targets_ & lfo_pwidth[k]) w += static_cast<int64_t>(l2) * 128;
      oscs[k]->set_width(wrap_phase(w));
    }
  }
  if (r.volume) {
    for (int k = 0; k < 3; ++k) {
      int32_t a = 0x4000;
      if (lfo1_targets_ & lfo_volume[k]) a = (l1 >> 1) + 0x4000;
      if (lfo2_targets_ & lfo_volume[k]) a += l2 >> 1;
      oscs[k]->set_amp_mod(a < 0 ? 0 : a);
    }
  }
  if (r.cutoff_lfo) {
    float c = filter_.cutoff_tracked();
    if (lfo1_targets_ & lfo_target::filter) c = static_cast<float>(std::pow(2.0, l1 / 32768.0) * c);
    if (lfo2_targets_ & lfo_target::filter) c = static_cast<float>(std::pow(2.0, l2 / 32768.0) * c);
    filter_.set_cutoff_now(c);
  }
  if (env1_targets_ & env1_target::resonance) {
    filter_.set_resonance(e1 * 0.0002899169921875f + base_resonance);
  }
  return d;
}

// Eight samples of the oscillators' mix, or the last `left` when fewer
// remain; returns how many it wrote.
int SynthEngine::render_chunk(int32_t* out, int left, bool phase_mod, Depths d) {
  if (left >= 8) {
    int32_t b1[8], b2[8], b3[8];
    osc1_.render8(b1);
    if (phase_mod) {
      osc2_.render8_pm(b2, b1, d.second);
      osc3_.render8_pm(b3, b1, d.third);
    } else {
      osc2_.render8(b2);
      osc3_.render8(b3);
    }
    if (mute_) {
      for (int i = 0; i < 8; ++i) out[i] = b2[i] + b3[i];
    } else {
      for (int i = 0; i < 8; ++i) out[i] = b2[i] + b3[i] + b1[i];
    }
    return 8;
  }
  // The tail applies the depths whether phase modulation is on or not.
  for (int i = 0; i < left; ++i) {
    int32_t s1 = osc1_.tick(0);
    int32_t s2 = osc2_.tick(static_cast<int32_t>(static_cast<uint32_t>(s1) * static_cast<uint32_t>(d.second)));
    int32_t s3 = osc3_.tick(static_cast<int32_t>(static_cast<uint32_t>(s1) * static_cast<uint32_t>(d.third)));
    out[i] = mute_ ? s2 + s3 : s2 + s3 + s1;
  }
  return left;
}

void SynthEngine::render(int32_t* out, int n) {
  begin_render(out, n);
  while (mix_window()) filter_window();
}

void SynthEngine::begin_render(int32_t* out, int n) {
  RenderPass& p = pass_;
  p.routes = routes();
  for (Oscillator* o : {&osc1_, &osc2_, &osc3_}) o->set_amp_mod(0x4000);

  filter_.update_cutoff();
  p.base_resonance = filter_.resonance();

  p.e1 = envelope1_.advance(0);
  p.l1 = lfo1_.step(0);
  p.l2 = lfo2_.step(0);

  filter_.active().set_gain(gain_);
  filter_.active().set_limit(output_limit_);

  p.out = out;
  p.n = n;
  p.pos = 0;
  p.window_start = 0;
  p.chunks = 0;
  p.mixing = n > 0;
  if (!p.mixing) filter_.set_resonance(p.base_resonance);
}

// Blocks of two chunks: the modulators step once a block, the filter's
// cutoff and both envelopes once a chunk. The oscillators' mix goes to the
// output with the filter's coefficients for each chunk, up to a window's
// worth; the filter then runs over the window in place.
bool SynthEngine::mix_window() {
  RenderPass& p = pass_;
  if (!p.mixing) return false;
  p.window_start = p.pos;
  p.chunks = 0;
  while (p.pos < p.n && p.chunks <= window_chunks - 2) {
    const Depths d = modulate(p.routes, p.e1, p.l1, p.l2, p.base_resonance);
    int m = 0;
    for (int chunk = 0; chunk < 2; ++chunk) {
      filter_.update_cutoff();
      const int c = render_chunk(p.out + p.pos, p.n - p.pos, p.routes.phase, d);
      chunk_coefficients_[p.chunks++] = filter_.active().coefficients(c);
      filter_.envelope().advance(c);
      p.e1 = envelope1_.advance(c);
      p.pos += c;
      m += c;
      if (p.pos >= p.n) break;
    }
    p.l1 = lfo1_.step(m);
    p.l2 = lfo2_.step(m);
  }
  if (p.pos >= p.n) {
    filter_.set_resonance(p.base_resonance);
    p.mixing = false;
  }
  return true;
}

void SynthEngine::filter_window() {
  RenderPass& p = pass_;
  int32_t* window = p.out + p.window_start;
  filter_.process_chunks(chunk_coefficients_, p.chunks, window, window);
  p.chunks = 0;
}

void filter_windows_together(SynthEngine& a, SynthEngine& b) {
  int32_t* window_a = a.pass_.out + a.pass_.window_start;
  int32_t* window_b = b.pass_.out + b.pass_.window_start;
  process_chunks_together(a.filter_, a.chunk_coefficients_, a.pass_.chunks, window_a, b.filter_,
                          b.chunk_coefficients_, b.pass_.chunks, window_b);
  a.pass_.chunks = 0;
  b.pass_.chunks = 0;
}
