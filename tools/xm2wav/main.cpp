// xm2wav [--seconds N] IN.xm OUT.wav
//
// Loads IN.xm through the show's loader (registered in the embedded table
// as "XM.XM" and read through the file callbacks), plays it through the
// real block renderer on the manual device and writes 44100 Hz 16-bit
// stereo WAV: N seconds, or by default until the song first jumps back to
// an order already played (at most 20 minutes).
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "data/embedded_files.h"
#include "player/audio_output.h"
#include "player/module_bytes.h"
#include "player/offline_render.h"
#include "common/wav_writer.h"
#include "player/song.h"

namespace {

constexpr int rate = 44100;
constexpr double max_seconds = 20 * 60;

// The WAV goes out through one buffer of whole blocks and a write(2) per
// 256 KiB: one copy of the PCM in user space, few system calls, and a
// buffer small enough to stay in the second-level cache for the kernel's
// copy.
struct Output {
  int fd = -1;
  bool failed = false;
  std::vector<uint8_t> bytes;
  size_t used = 0;
};

constexpr size_t output_buffer_bytes = size_t{1} << 18;

bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool flush(Output& out) {
  if (out.used > 0 && !write_all(out.fd, out.bytes.data(), out.used)) out.failed = true;
  out.used = 0;
  return !out.failed;
}

bool write_block(void* context, const int16_t* frames, int count) {
  auto* out = static_cast<Output*>(context);
  const size_t n = static_cast<size_t>(count) * 4;
  if (out->used + n > out->bytes.size() && !flush(*out)) return false;
  uint8_t* p = out->bytes.data() + out->used;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, frames, n);
  } else {
    for (int i = 0; i < 2 * count; ++i) {
      const auto v = static_cast<uint16_t>(frames[i]);
      p[2 * i] = static_cast<uint8_t>(v);
      p[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
  }
  out->used += n;
  return true;
}

bool read_file(const char* path, std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

int usage() {
  std::fputs("usage: xm2wav [--seconds N] IN.xm OUT.wav\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 0;
  std::vector<const char*> paths;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0) {
      if (i + 1 >= argc) return usage();
      char* end = nullptr;
      seconds = std::strtod(argv[++i], &end);
      if (end == argv[i] || *end != '\0' || !(seconds > 0) || seconds > max_seconds) {
        std::fprintf(stderr, "xm2wav: --seconds wants a number above 0 and at most %g\n", max_seconds);
        return 2;
      }
    } else {
      paths.push_back(argv[i]);
    }
  }
  if (paths.size() != 2) return usage();
  const char* in_path = paths[0];
  const char* out_path = paths[1];

  std::vector<uint8_t> module;
  if (!read_file(in_path, module)) {
    std::fprintf(stderr, "xm2wav: cannot read %s: %s\n", in_path, std::strerror(errno));
    return 1;
  }
  if (module.size() > 0x7fffffff) {
    std::fprintf(stderr, "xm2wav: %s is too large to be a module\n", in_path);
    return 1;
  }
  set_file_callbacks(file_open, file_close, file_read, file_seek, file_tell);
  audio_use_manual_device();
  if (!audio_open(rate)) {
    std::fputs("xm2wav: the player could not be opened\n", stderr);
    return 1;
  }
  Song* song = module_load_bytes(module.data(), static_cast<int>(module.size()), nullptr);
  if (song == nullptr) {
    std::fprintf(stderr, "xm2wav: %s is not an XM module this player can load\n", in_path);
    audio_close();
    return 1;
  }

  Output out;
  out.fd = ::open(out_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out.fd < 0) {
    std::fprintf(stderr, "xm2wav: cannot write %s: %s\n", out_path, std::strerror(errno));
    module_free(song);
    audio_close();
    return 1;
  }
  out.bytes.resize(output_buffer_bytes);
  // The header is written last, when the length is known; its place is
  // kept at the start of the first buffer.
  uint8_t header[44];
  wav_header(header, 2, rate, 0);
  std::memcpy(out.bytes.data(), header, sizeof header);
  out.used = sizeof header;

  const bool until_end = seconds == 0;
  const double span = until_end ? max_seconds : seconds;
  const auto max_frames = static_cast<uint64_t>(span * rate);
  const uint64_t frames = render_offline(song, max_frames, until_end, write_block, &out);
  module_free(song);
  audio_close();

  wav_header(header, 2, rate, static_cast<uint32_t>(frames));
  const bool ok = flush(out) && ::pwrite(out.fd, header, sizeof header, 0) ==
                                    static_cast<ssize_t>(sizeof header);
  if (::close(out.fd) != 0 || !ok) {
    std::fprintf(stderr, "xm2wav: writing %s failed\n", out_path);
    return 1;
  }
  return 0;
}
