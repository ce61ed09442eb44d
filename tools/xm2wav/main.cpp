// xm2wav [--seconds N] IN.xm OUT.wav (--help for the options)
//
// Loads IN.xm through the show's loader (registered in the embedded table
// as "XM.XM" and read through the file callbacks), plays it through the
// real block renderer on the manual device and writes 44100 Hz 16-bit
// stereo WAV: N seconds, or by default until the song first jumps back to
// an order already played (at most 20 minutes).
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/command_line.h"
#include "data/embedded_files.h"
#include "files/output_file.h"
#include "files/wav_writer.h"
#include "player/audio_output.h"
#include "player/module_bytes.h"
#include "player/module_loader_diagnostics.h"
#include "player/offline_render.h"
#include "player/song.h"

namespace {

constexpr int rate = 44100;
constexpr double max_seconds = 20 * 60;

// The WAV goes out through the temporary-name writer (common/output_file.h):
// a full disk or a file-size limit never leaves a WAV whose header disagrees
// with its data, an old file of that name survives a failed run, and a pipe
// or a device is written straight. Blocks are converted in a small buffer
// and handed over whole; the writer gathers them into large writes.
struct Output {
  OutputFile* file;
  std::vector<uint8_t> block;
};

bool write_block(void* context, const int16_t* frames, int count) {
  auto* out = static_cast<Output*>(context);
  const size_t n = static_cast<size_t>(count) * 4;
  if constexpr (std::endian::native == std::endian::little) {
    return out->file->write(frames, n);
  }
  out->block.resize(n);
  uint8_t* p = out->block.data();
  for (int i = 0; i < 2 * count; ++i) {
    const auto v = static_cast<uint16_t>(frames[i]);
    p[2 * i] = static_cast<uint8_t>(v);
    p[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
  return out->file->write(p, n);
}

const ToolCommandLine tool{"xm2wav",
                           "usage: xm2wav [--seconds N] IN.xm OUT.wav\n"
                           "\n"
                           "Plays the XM module IN.xm through the show's own player and writes what it\n"
                           "plays to OUT.wav (44100 Hz, 16-bit stereo): until the order list ends or goes\n"
                           "back to an order already played (at most 20 minutes), or for N seconds.\n"
                           "\n"
                           "  -s, --seconds N   render N seconds (above 0, at most 1200)\n"
                           "  -h, --help        show this help and exit\n"
                           "  -V, --version     show the version and exit\n"
                           "\n"
                           "Exit status: 0 when OUT.wav was written, 1 when IN.xm cannot be read or\n"
                           "loaded or OUT.wav cannot be written or names IN.xm, 2 for a usage error.\n"};

// The loader takes the module's size as an int: the largest file it can be
// given.
constexpr size_t max_module_bytes = 0x7fffffff;

// Every module opens with these bytes.
constexpr char module_id[] = "Extended Module: ";
constexpr size_t module_id_length = sizeof module_id - 1;

// Reads the whole module into `bytes`. A regular file's size is known before
// reading, so one too large is refused at once; anything else (a pipe, a
// device) is read up to one byte past the limit. Reading stops early, with
// what was read so far, once the first bytes show it is no module. False
// with `error` set when the file cannot be read or is too large.
bool read_module(int fd, std::vector<uint8_t>& bytes, std::string& error) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(status.st_mode)) {
    error = std::strerror(EISDIR);
    return false;
  }
  const bool regular = S_ISREG(status.st_mode);
  if (regular && static_cast<uint64_t>(status.st_size) > max_module_bytes) {
    error = "too large to be a module";
    return false;
  }
  try {
    // A regular file is read into a buffer of its size plus one byte, which
    // tells whether it grew while being read; other files grow the buffer
    // as they deliver, never past the limit plus one.
    size_t used = 0;
    bytes.resize(regular ? static_cast<size_t>(status.st_size) + 1 : size_t{1} << 16);
    for (;;) {
      if (used == bytes.size()) {
        if (used > max_module_bytes) break;
        bytes.resize(std::min(2 * bytes.size(), max_module_bytes + 1));
      }
      const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
      if (n < 0) {
        if (errno == EINTR) continue;
        error = std::strerror(errno);
        return false;
      }
      if (n == 0) break;
      const size_t before = used;
      used += static_cast<size_t>(n);
      // Bytes that do not open as a module are not read on: the loader
      // refuses them from these first bytes alone, and /dev/zero or a large
      // file of something else costs no time or memory.
      if (before < module_id_length && used >= module_id_length &&
          std::memcmp(bytes.data(), module_id, module_id_length) != 0) {
        break;
      }
    }
    if (used > max_module_bytes) {
      error = "too large to be a module";
      return false;
    }
    bytes.resize(used);
  } catch (const std::bad_alloc&) {
    error = "not enough memory to read it";
    return false;
  }
  return true;
}

// Whether writing `out_path` would overwrite the module being read: the same
// name, or another name of the same file (a link, /dev/fd/N).
#ifdef _WIN32
// Binary: in text mode a byte 26 would end the module early. Windows' stat
// gives every file inode 0; the file system's own identity tells instead.
constexpr int read_flags = O_RDONLY | O_BINARY;
bool same_file(int, const char* in_path, const char* out_path) {
  std::error_code code;
  return std::strcmp(in_path, out_path) == 0 || std::filesystem::equivalent(in_path, out_path, code);
}
#else
constexpr int read_flags = O_RDONLY | O_CLOEXEC;
bool same_file(int in_fd, const char* in_path, const char* out_path) {
  if (std::strcmp(in_path, out_path) == 0) return true;
  struct stat in {}, out {};
  return ::fstat(in_fd, &in) == 0 && ::stat(out_path, &out) == 0 && in.st_dev == out.st_dev &&
         in.st_ino == out.st_ino;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  double seconds = 0;
  const option own[] = {{"seconds", required_argument, nullptr, 's'}, {}};
  int status = parse_options(tool, argc, argv, own, "s:", [&](int, const char* value) {
    return parse_number(tool, "--seconds", value, 0, false, max_seconds, seconds);
  });
  if (status < 0) status = check_operands(tool, argc, argv, {"IN.xm", "OUT.wav"}, 2);
  if (status >= 0) return status;
  const char* in_path = argv[optind];
  const char* out_path = argv[optind + 1];

  std::vector<uint8_t> module;
  const int in_fd = ::open(in_path, read_flags);
  if (in_fd < 0) {
    std::fprintf(stderr, "xm2wav: cannot read %s: %s\n", in_path, std::strerror(errno));
    return 1;
  }
  if (same_file(in_fd, in_path, out_path)) {
    std::fprintf(stderr, "xm2wav: %s is the input module; the WAV file needs another name\n", out_path);
    ::close(in_fd);
    return 1;
  }
  std::string error;
  const bool read = read_module(in_fd, module, error);
  ::close(in_fd);
  if (!read) {
    std::fprintf(stderr, "xm2wav: cannot read %s: %s\n", in_path, error.c_str());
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
    if (module_load_failure_message()[0] != '\0') {
      std::fprintf(stderr, "xm2wav: %s cannot be played: %s\n", in_path, module_load_failure_message());
    } else {
      std::fprintf(stderr, "xm2wav: %s is not an XM module this player can load\n", in_path);
    }
    audio_close();
    return 1;
  }

  OutputFile file(out_path);
  if (!file.open()) {
    std::fprintf(stderr, "xm2wav: %s\n", file.error().c_str());
    module_free(song);
    audio_close();
    return 1;
  }
  // The header is written last, when the length is known; until then its
  // lengths say "unknown, read to the end", which is what a pipe's reader
  // keeps.
  uint8_t header[wav_header_size];
  wav_header(header, 2, rate, 0);
  std::memset(header + 4, 0xff, 4);
  std::memset(header + 40, 0xff, 4);
  file.write(header, sizeof header);

  const bool until_end = seconds == 0;
  const double span = until_end ? max_seconds : seconds;
  const auto max_frames = static_cast<uint64_t>(span * rate);
  Output out{&file, {}};
  const uint64_t frames = render_offline(song, max_frames, until_end, write_block, &out);
  module_free(song);
  audio_close();

  wav_header(header, 2, rate, static_cast<uint32_t>(frames));
  if (!file.streaming()) file.rewrite(0, header, sizeof header);
  if (!file.commit()) {
    std::fprintf(stderr, "xm2wav: %s\n", file.error().c_str());
    return 1;
  }
  return 0;
}
