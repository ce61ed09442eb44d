/*
 * Reduces a note to a handful of figures and formats them as text. The analysis makes separate
 * passes over the same samples: one for levels, one for the summed spectrum, then short windows
 * for attack and decay and longer ones for the envelope. The decay search starts from the loudest
 * window, so that one must be found first.
 */
#include "analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

namespace {

// In-place radix-2 transform without scaling; the length must be a power of two.
void fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  // Puts the samples in bit-reversed order, which the passes below expect. With n = 8, index 1
  // swaps with 4 and 3 with 6; i < j keeps a pair from being swapped back.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    double angle = -2 * M_PI / static_cast<double>(len);
    std::complex<double> wl(std::cos(angle), std::sin(angle));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (size_t k = 0; k < len / 2; ++k) {
        auto u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= wl;
      }
    }
  }
}

double window_rms(const int16_t* s, int from, int to) {
  double sum = 0;
  for (int i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
  return to > from ? std::sqrt(sum / (to - from)) : 0.0;
}

}  // namespace

InstrumentFigures analyse_instrument(const int16_t* s, int count, int rate) {
  InstrumentFigures f;
  double sum = 0;
  for (int i = 0; i < count; ++i) {
    // Widened to int so that -32768 has a positive counterpart.
    int v = std::abs(static_cast<int>(s[i]));
    f.peak = std::max(f.peak, v);
    f.clipped += v >= 32700;
    sum += static_cast<double>(s[i]) * s[i];
  }
  f.rms = count ? std::sqrt(sum / count) : 0.0;

  // Averaged spectra of Hann-windowed 8192-sample frames over the whole note.
  const size_t n = 8192;
  std::vector<double> power(n / 2, 0.0);
  // Frames overlap by half and a tail shorter than a frame is left out. Below 8192 samples no
  // frame fits and both shares stay 0.
  for (size_t start = 0; start + n <= static_cast<size_t>(count); start += n / 2) {
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; ++i) {
      double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1));
      a[i] = s[start + i] * w;
    }
    fft(a);
    for (size_t k = 0; k < n / 2; ++k) power[k] += std::norm(a[k]);
  }
  // Starting best at -1 lets a bin of zero power win, so silence at 44100 Hz reports bin 4, about
  // 21.5 Hz.
  double total = 0, low = 0, high = 0, best = -1;
  const double bin_hz = static_cast<double>(rate) / n;
  for (size_t k = 1; k < n / 2; ++k) {
    double hz = k * bin_hz;
    total += power[k];
    if (hz < 150) low += power[k];
    if (hz > 5000) high += power[k];
    if (hz >= 20 && power[k] > best) {
      best = power[k];
      f.dominant_hz = hz;
    }
  }
  if (total > 0) {
    f.share_below_150 = low / total;
    f.share_above_5k = high / total;
  }

  // 441 samples at 44100 Hz. The rate must be at least 100, or the loops below would step by 0.
  const int w10 = rate / 100;
  int loudest = 0;
  double loudest_rms = 0;
  for (int i = 0; i + w10 <= count; i += w10) {
    double r = window_rms(s, i, i + w10);
    if (r > loudest_rms) {
      loudest_rms = r;
      loudest = i;
    }
  }
  f.attack_ms = 1000.0 * loudest / rate;
  int last_loud = loudest;
  for (int i = loudest; i + w10 <= count; i += w10) {
    // 0.0316 is about 10^(-30/20), or -30 dB. The scan runs to the end, so a note that dips and
    // swells again counts up to its last loud window.
    if (window_rms(s, i, i + w10) > loudest_rms * 0.0316) last_loud = i;
  }
  f.decay_ms = 1000.0 * (last_loud - loudest) / rate;
  const int w100 = rate / 10;
  for (int i = 0; i + w100 <= count; i += w100) {
    double r = window_rms(s, i, i + w100);
    // Half scale, 16384, comes out near -6 dB; -99 stands for silence, whose logarithm is not
    // finite.
    f.envelope_db.push_back(r > 0 ? 20 * std::log10(r / 32767.0) : -99.0);
  }
  return f;
}

std::string describe(const InstrumentFigures& f) {
  char line[512];
  std::snprintf(line, sizeof line,
                "peak %5d  rms %7.1f  clipped %4d  dominant %7.1f Hz  <150Hz %4.0f%%  >5kHz %4.0f%%  "
                "loudest at %4.0f ms, -30 dB after %5.0f ms",
                f.peak, f.rms, f.clipped, f.dominant_hz, 100 * f.share_below_150,
                100 * f.share_above_5k, f.attack_ms, f.decay_ms);
  std::string out = line;
  out += "\n      level per 100 ms (dB):";
  for (double db : f.envelope_db) {
    std::snprintf(line, sizeof line, " %.0f", db);
    out += line;
  }
  return out;
}
