// wav_compare OURS.wav OTHER.wav...: compares renders of one module by
// different players. For each file: its length, the time of its last
// audible sound, its loudness and stereo balance; against the first file:
// how alike the side signals (left minus right) are, which shows a mirrored
// or narrowed stereo image, and the cross-correlation of the mixes in a few
// one-second windows, with the lag at which they match best.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// read_wav gives both channels the same length, and the loops here rely on it by taking the left
// one's size for both.
struct Wav {
  std::string path;
  int rate = 0;
  std::vector<float> left, right;  // -1..1
};

// The top byte is widened to unsigned before its shift, because a value of 128 or more would not
// fit a signed int when moved up by 24 bits.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// 16-bit integer or 32-bit float PCM, stereo, any chunk order.
bool read_wav(const char* path, Wav& wav, std::string& error) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    error = "cannot open";
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    error = "not a WAV file";
    return false;
  }
  int format = 0, channels = 0, bits = 0;
  size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    const uint8_t* id = bytes.data() + pos;
    const size_t size = le32(id + 4);
    const size_t body = pos + 8;
    // A chunk that declares more bytes than the file holds is cut to what is there, so a truncated
    // recording is still read up to its end.
    const size_t avail = std::min(size, bytes.size() - body);
    if (std::memcmp(id, "fmt ", 4) == 0 && avail >= 16) {
      format = le16(id + 8);
      channels = le16(id + 10);
      wav.rate = static_cast<int>(le32(id + 12));
      bits = le16(id + 22);
      // The sub-format starts 24 bytes into the chunk body, and its first two bytes carry the same
      // codes as the plain format field.
      if (format == 0xFFFE && avail >= 26) format = le16(id + 32);  // extensible: the sub-format
    } else if (std::memcmp(id, "data", 4) == 0) {
      // The format must be known by now: until a format chunk has been read, channels is 0 and the
      // file is refused.
      if (channels != 2 || !((format == 1 && bits == 16) || (format == 3 && bits == 32))) {
        error = "wants stereo 16-bit or float PCM";
        return false;
      }
      // A frame takes 4 bytes at 16 bits and 8 as float; the division below drops an incomplete
      // last frame.
      const size_t frame_bytes = bits / 8 * 2;
      const size_t frames = avail / frame_bytes;
      wav.left.resize(frames);
      wav.right.resize(frames);
      for (size_t i = 0; i < frames; ++i) {
        const uint8_t* p = bytes.data() + body + i * frame_bytes;
        for (int c = 0; c < 2; ++c) {
          float v;
          if (bits == 16) {
            v = static_cast<int16_t>(le16(p + 2 * c)) / 32768.0f;
          } else {
            const uint32_t u = le32(p + 4 * c);
            // Copies the bit pattern, since a cast would convert the integer's value instead.
            std::memcpy(&v, &u, 4);
          }
          (c == 0 ? wav.left : wav.right)[i] = v;
        }
      }
      wav.path = path;
      return true;
    }
    // Chunks are padded to an even length: one of 5 bytes is followed by a pad byte, so the next
    // starts 6 bytes after the body.
    pos = body + size + (size & 1);
  }
  error = "no data chunk";
  return false;
}

double db(double linear) { return linear > 0 ? 20.0 * std::log10(linear) : -999.0; }

// Divides by the energy of both stretches, so loudness does not matter: a copy at half volume
// gives 1, an inverted one -1. A silent stretch gives 0. The caller must keep both ranges of n
// values inside their vectors.
double correlation(const std::vector<float>& a, size_t a0, const std::vector<float>& b, size_t b0, size_t n) {
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < n; ++i) {
    const double x = a[a0 + i], y = b[b0 + i];
    ab += x * y;
    aa += x * x;
    bb += y * y;
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// A sign of +1 gives the mix and -1 the side signal; left 0.8 and right 0.2 become 0.5 and 0.3.
// Swapping the channels negates the side signal, so a mirrored render correlates at -1 with the
// reference.
std::vector<float> combine(const Wav& w, float sign) {
  std::vector<float> out(w.left.size());
  for (size_t i = 0; i < out.size(); ++i) out[i] = 0.5f * (w.left[i] + sign * w.right[i]);
  return out;
}

// Seconds of the last 10 ms stretch whose RMS is above -60 dBFS.
double last_audible(const Wav& w) {
  const size_t step = static_cast<size_t>(w.rate) / 100;
  double last = 0;
  // Only full stretches are tested, so a tail shorter than 10 ms is ignored. The time kept is the
  // end of the stretch: one starting at frame 44100 at 44100 Hz yields 1.01 s.
  for (size_t s = 0; s + step <= w.left.size(); s += step) {
    double sum = 0;
    for (size_t i = s; i < s + step; ++i) sum += w.left[i] * w.left[i] + w.right[i] * w.right[i];
    if (db(std::sqrt(sum / (2.0 * step))) > -60.0) last = static_cast<double>(s + step) / w.rate;
  }
  return last;
}

}  // namespace

int main(int argc, char** argv) {
  // --every S: a window every S seconds over the whole first file, one line
  // each, to find where two renders part.
  double every = 0;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--every") == 0) {
    every = std::atof(argv[2]);
    first = 3;
  }
  // Text that is not a number reads as 0 and ends here too, which matters because a step of 0
  // would never get through the file.
  if (argc - first < 2 || (first == 3 && !(every > 0))) {
    std::fprintf(stderr, "usage: wav_compare [--every SECONDS] OURS.wav OTHER.wav...\n");
    return 2;
  }
  std::vector<Wav> wavs(static_cast<size_t>(argc - first));
  for (int i = first; i < argc; ++i) {
    std::string error;
    if (!read_wav(argv[i], wavs[i - first], error)) {
      std::fprintf(stderr, "wav_compare: %s: %s\n", argv[i], error.c_str());
      return 1;
    }
    // Lags and windows are counted in frames, so they mean the same time in two files only at one
    // common rate.
    if (wavs[i - first].rate != wavs[0].rate) {
      std::fprintf(stderr, "wav_compare: %s is not at %d Hz\n", argv[i], wavs[0].rate);
      return 1;
    }
  }
  const int rate = wavs[0].rate;
  std::printf("%-24s %9s %9s %9s %9s %9s %7s %7s\n", "file", "length s", "audible s", "RMS dBFS", "peak dBFS",
              "L-R dB", "corrLR", "side");
  const std::vector<float> ref_side = combine(wavs[0], -1.0f);
  for (const Wav& w : wavs) {
    double sl = 0, sr = 0, peak = 0;
    for (size_t i = 0; i < w.left.size(); ++i) {
      sl += w.left[i] * w.left[i];
      sr += w.right[i] * w.right[i];
      peak = std::max(peak, static_cast<double>(std::max(std::fabs(w.left[i]), std::fabs(w.right[i]))));
    }
    // At least 1, so that a file without frames does not divide by zero.
    const double n = std::max<double>(1.0, static_cast<double>(w.left.size()));
    // Files may differ in length; the side signals are compared over the shorter one.
    const size_t common = std::min(w.left.size(), wavs[0].left.size());
    const std::vector<float> side = combine(w, -1.0f);
    std::printf("%-24s %9.3f %9.3f %9.2f %9.2f %9.2f %7.3f %7.3f\n", w.path.c_str(), w.left.size() / double(rate),
                last_audible(w), db(std::sqrt((sl + sr) / (2 * n))), db(peak), db(std::sqrt(sl / n)) - db(std::sqrt(sr / n)),
                correlation(w.left, 0, w.right, 0, w.left.size()), correlation(ref_side, 0, side, 0, common));
  }
  const std::vector<float> ref_mid = combine(wavs[0], 1.0f);
  std::vector<double> starts = {2.0, 20.0, 45.0, 70.0, 95.0, 112.0};
  double window_seconds = 1.0;
  if (every > 0) {
    starts.clear();
    window_seconds = every;
    // Only windows that fit completely are listed: a 10 s file with a step of 3 gets starts 0, 3
    // and 6.
    for (double t = 0; (t + every) * rate <= ref_mid.size(); t += every) starts.push_back(t);
  }
  std::printf("\nmix cross-correlation with %s in %g s windows (best lag within +-50 ms)\n", wavs[0].path.c_str(),
              window_seconds);
  const size_t window = static_cast<size_t>(window_seconds * rate);
  // A twentieth of a second, 2205 frames at 44100 Hz, which makes 4411 lags to try for each
  // window.
  const long max_lag = rate / 20;
  for (size_t k = 1; k < wavs.size(); ++k) {
    const std::vector<float> mid = combine(wavs[k], 1.0f);
    std::printf("%-24s", wavs[k].path.c_str());
    for (double start : starts) {
      const size_t a0 = static_cast<size_t>(start * rate);
      // Lower than any correlation, so the first lag that fits replaces it. A printed -2.000 means
      // that no lag had a full window in both files.
      double best = -2.0;
      long best_lag = 0;
      for (long lag = -max_lag; lag <= max_lag; ++lag) {
        const long b0 = static_cast<long>(a0) + lag;
        // The sign is tested before the conversion to unsigned, where a negative start would turn
        // into a huge one. Near the edges of a file this leaves fewer lags to choose from.
        if (b0 < 0 || static_cast<size_t>(b0) + window > mid.size() || a0 + window > ref_mid.size()) continue;
        const double c = correlation(ref_mid, a0, mid, static_cast<size_t>(b0), window);
        // On a tie the earliest lag stays, so a silent window, where every lag gives 0, shows the
        // lowest lag that fitted. A positive lag means the other file has the matching sound
        // later: +441 is 10 ms at 44100 Hz.
        if (c > best) {
          best = c;
          best_lag = lag;
        }
      }
      std::printf(every > 0 ? "\n  %7.2fs %6.3f@%+ld" : "  %5.1fs %6.3f@%+ld", start, best, best_lag);
    }
    std::printf("\n");
  }
  return 0;
}
