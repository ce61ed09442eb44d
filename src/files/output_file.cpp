#include "files/output_file.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <random>
#include <thread>
#include <system_error>

#include <zlib.h>

// ---------------------------------------------------------------------------
// The operating system's part: descriptors, exclusive creation, modes and the
// rename. Everything else in this file is standard C++ and zlib.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr int max_link_depth = 40;

// What is at a path now, links followed.
struct Existing {
  bool exists = false;
  bool regular = false;
  bool directory = false;
  unsigned mode = 0;  // permission bits of a regular file
  long owner = -1, group = -1;
};

#ifdef _WIN32

std::wstring wide(const std::string& path) { return fs::path(path).wstring(); }

Existing look_at(const std::string& path) {
  Existing e;
  struct _stat64 st {};
  if (_wstat64(wide(path).c_str(), &st) != 0) return e;
  e.exists = true;
  e.regular = (st.st_mode & _S_IFMT) == _S_IFREG;
  e.directory = (st.st_mode & _S_IFMT) == _S_IFDIR;
  e.mode = st.st_mode & 0777;
  return e;
}

int duplicate_standard_output() {
  const int fd = _dup(_fileno(stdout));
  if (fd >= 0) _setmode(fd, _O_BINARY);
  return fd;
}
int open_in_place(const std::string& path) { return _wopen(wide(path).c_str(), _O_WRONLY | _O_BINARY); }
bool is_terminal(int fd) { return _isatty(fd) != 0; }

// Fills in the six X at the end of `pattern` until a new file is made.
int create_exclusive(std::string& pattern) {
  std::random_device random;
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (size_t i = pattern.size() - 6; i < pattern.size(); ++i) pattern[i] = letters[random() % 36];
    const int fd = _wopen(wide(pattern).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}
bool make_folder_exclusive(std::string& pattern) {
  std::random_device random;
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (size_t i = pattern.size() - 6; i < pattern.size(); ++i) pattern[i] = letters[random() % 36];
    if (CreateDirectoryW(wide(pattern).c_str(), nullptr)) return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  errno = EACCES;
  return false;
}
// Windows keeps no Unix modes; a read-only file stays writable only by
// its replacement's own flag, which the new file does not take over.
void take_over_mode(int, const Existing&) {}
void apply_creation_mode(int) {}

bool write_some(int fd, const char* p, size_t n, size_t& done) {
  const int w = _write(fd, p, static_cast<unsigned>(n > (1u << 30) ? (1u << 30) : n));
  if (w < 0) return false;
  done = static_cast<size_t>(w);
  return true;
}
bool write_at(int fd, uint64_t offset, const char* p, size_t n) {
  const long long back = _telli64(fd);
  if (_lseeki64(fd, static_cast<long long>(offset), SEEK_SET) < 0) return false;
  while (n > 0) {
    size_t done = 0;
    if (!write_some(fd, p, n, done) || done == 0) return false;
    p += done;
    n -= done;
  }
  return _lseeki64(fd, back, SEEK_SET) >= 0;
}
int close_descriptor(int fd) { return _close(fd); }
bool replace_file(const std::string& from, const std::string& to) {
  if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  errno = EACCES;
  return false;
}
void remove_file(const std::string& path) { _wunlink(wide(path).c_str()); }
void ignore_file_size_signal() {}

#else

Existing look_at(const std::string& path) {
  Existing e;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return e;
  e.exists = true;
  e.regular = S_ISREG(st.st_mode);
  e.directory = S_ISDIR(st.st_mode);
  e.mode = st.st_mode & 07777;
  e.owner = static_cast<long>(st.st_uid);
  e.group = static_cast<long>(st.st_gid);
  return e;
}

int duplicate_standard_output() { return fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0); }
int open_in_place(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_CLOEXEC); }
bool is_terminal(int fd) { return isatty(fd) != 0; }

int create_exclusive(std::string& pattern) { return mkostemp(pattern.data(), O_CLOEXEC); }
bool make_folder_exclusive(std::string& pattern) { return mkdtemp(pattern.data()) != nullptr; }

// The replacement is the same file to its users: its mode, and its owner
// and group where this process may give them (else the mode without the
// set-id bits, which must not pass to another owner).
void take_over_mode(int fd, const Existing& old) {
  const bool owned = fchown(fd, static_cast<uid_t>(old.owner), static_cast<gid_t>(old.group)) == 0;
  fchmod(fd, static_cast<mode_t>(owned ? old.mode : old.mode & 0777));
}
// mkstemp makes the file private; a new output gets the mode a plain
// creation would have given it.
void apply_creation_mode(int fd) {
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
}

bool write_some(int fd, const char* p, size_t n, size_t& done) {
  const ssize_t w = ::write(fd, p, n);
  if (w < 0) return false;
  done = static_cast<size_t>(w);
  return true;
}
bool write_at(int fd, uint64_t offset, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = pwrite(fd, p, n, static_cast<off_t>(offset));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return false;
    }
    p += w;
    offset += static_cast<uint64_t>(w);
    n -= static_cast<size_t>(w);
  }
  return true;
}
int close_descriptor(int fd) { return ::close(fd); }
bool replace_file(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }
void remove_file(const std::string& path) { ::unlink(path.c_str()); }

// Past a file-size limit the kernel sends SIGXFSZ, which by default kills
// the process before it can remove its temporary file. Ignored, the write
// fails with EFBIG instead and is reported like any other failure.
void ignore_file_size_signal() {
  static const bool done = [] {
    std::signal(SIGXFSZ, SIG_IGN);
    return true;
  }();
  (void)done;
}

#endif
// ---------------------------------------------------------------------------

constexpr size_t buffer_limit = size_t{1} << 18;

thread_local std::string last_error;

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    size_t done = 0;
    if (!write_some(fd, p, n, done)) {
      if (errno == EINTR) continue;
      return false;
    }
    if (done == 0) {
      errno = EIO;
      return false;
    }
    p += done;
    n -= done;
  }
  return true;
}

std::string folder_of(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

std::string name_of(const std::string& path) { return fs::path(path).filename().string(); }

// Follows symbolic links, also to a target that does not exist yet, which is
// then the file to create. A loop ends at the depth limit, on the last link.
// Where the path leads to a file, the system resolves it: that also takes
// the links whose text is no path (/dev/stdout to a pipe, /proc/self/fd/N).
std::string follow_links(const std::string& path) {
  std::error_code code;
  if (fs::exists(path, code)) {
    const fs::path resolved = fs::canonical(path, code);
    if (!code) return resolved.string();
    return path;
  }
  fs::path p = path;
  for (int depth = 0; depth < max_link_depth; ++depth) {
    std::error_code code;
    if (!fs::is_symlink(fs::symlink_status(p, code))) break;
    const fs::path link = fs::read_symlink(p, code);
    if (code) break;
    p = link.is_absolute() ? link : p.parent_path() / link;
  }
  return p.string();
}

}  // namespace

// gzip at a level that takes seconds for a whole recording, spread over
// the cores: the data is cut into chunks, each deflated on a thread of its
// own with the 32 KiB before it as its dictionary (so matches reach across
// the cut as in one stream) and ended on a byte boundary; the chunks'
// streams, one after the other, are a single deflate stream, wrapped in the
// gzip header and the whole data's CRC and length.
struct OutputFile::Gzip {
  static constexpr size_t chunk_size = size_t{1} << 20;
  static constexpr size_t window = size_t{1} << 15;

  int level = 9;
  std::string pending;     // not yet handed to a thread
  std::string dictionary;  // the last 32 KiB handed over
  std::deque<std::future<std::string>> running;
  uint32_t crc = 0;
  uint64_t length = 0;
  bool ok = true;
  // Chunks in flight, each a MiB in and out: enough for the cores a machine
  // usually has, without holding the whole file.
  size_t threads = std::clamp(std::thread::hardware_concurrency(), 1u, 6u);

  static std::string header() { return std::string("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10); }

  static std::string deflate_chunk(int level, std::string data, std::string dictionary, bool last) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    if (!dictionary.empty())
      deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()), static_cast<uInt>(dictionary.size()));
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool done = last ? status == Z_STREAM_END : status == Z_OK && z.avail_in == 0;
    out.resize(done ? out.size() - z.avail_out : 0);
    deflateEnd(&z);
    return out;
  }

  // Hands `pending` to a thread; returns the oldest chunks that are done
  // (all when `drain`), in order, for the file.
  std::string submit(bool last, bool drain) {
    crc = static_cast<uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(pending.data()),
                                      static_cast<uInt>(pending.size())));
    length += pending.size();
    std::string next_dictionary =
        pending.size() >= window ? pending.substr(pending.size() - window) : (dictionary + pending);
    if (next_dictionary.size() > window) next_dictionary.erase(0, next_dictionary.size() - window);
    running.push_back(std::async(std::launch::async, deflate_chunk, level, std::move(pending),
                                 std::move(dictionary), last));
    pending.clear();
    dictionary = std::move(next_dictionary);
    std::string out;
    while (!running.empty() && (drain || running.size() > threads)) {
      std::string part = running.front().get();
      running.pop_front();
      if (part.empty()) ok = false;
      out += part;
    }
    return out;
  }

  std::string trailer() const {
    std::string out(8, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(crc >> (8 * i));
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<char>(length >> (8 * i));
    return out;
  }

  ~Gzip() {
    for (auto& part : running) part.wait();
  }
};

OutputFile::OutputFile(std::string path, Content content)
    : path_(std::move(path)), target_(path_), content_(content) {}

OutputFile::~OutputFile() { discard(); }

void OutputFile::compress_gzip(int level) { gzip_level_ = level; }

bool OutputFile::fail(const char* what, const std::string& reason) {
  failed_ = true;
  if (error_.empty()) {
    const std::string name = path_ == "-" ? "standard output" : path_;
    error_ = std::string("cannot ") + what + " " + name + ": " + reason;
    last_error = error_;
  }
  return false;
}

bool OutputFile::fail(const char* what, int error_number) { return fail(what, std::strerror(error_number)); }

bool OutputFile::open() {
  ignore_file_size_signal();
  if (path_.empty()) return fail("write", ENOENT);
  if (gzip_level_ >= 0) {
    gzip_ = std::make_unique<Gzip>();
    gzip_->level = gzip_level_;
  }
  const bool binary = content_ == Content::binary || gzip_;
  const char* terminal_refusal = "it is a terminal, and this is binary data (redirect it to a file or a pipe)";
  if (path_ == "-") {
    // The usual name of standard output: a stream like a pipe.
    fd_ = duplicate_standard_output();
    if (fd_ < 0) return fail("write", errno);
    streaming_ = true;
    if (binary && is_terminal(fd_)) return fail("write", terminal_refusal);
    return start_gzip();
  }
  const Existing old = look_at(path_);
  if (old.directory) return fail("write", EISDIR);
  if (old.exists && !old.regular) {
    // A pipe, a terminal, /dev/null, /dev/full: written in place.
    fd_ = open_in_place(path_);
    if (fd_ < 0) return fail("open", errno);
    streaming_ = true;
    if (binary && is_terminal(fd_)) return fail("write", terminal_refusal);
    return start_gzip();
  }
  target_ = follow_links(path_);
  std::string pattern = (fs::path(folder_of(target_)) / ("." + name_of(target_) + ".qelv4-XXXXXX")).string();
  fd_ = create_exclusive(pattern);
  if (fd_ < 0) return fail("create", errno);
  temporary_ = pattern;
  if (old.exists) take_over_mode(fd_, old);
  else apply_creation_mode(fd_);
  return start_gzip();
}

bool OutputFile::start_gzip() {
  if (!gzip_) return true;
  buffer_ = Gzip::header();
  return true;
}

bool OutputFile::put(const char* data, size_t size) {
  if (!write_all(fd_, data, size)) return fail("write", errno);
  written_ += size;
  return true;
}

bool OutputFile::flush() {
  if (failed_) return false;
  if (buffer_.empty()) return true;
  if (!put(buffer_.data(), buffer_.size())) return false;
  buffer_.clear();
  return true;
}

bool OutputFile::write(const void* data, size_t size) {
  if (failed_ || fd_ < 0) return false;
  if (gzip_) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      const size_t take = std::min(size, Gzip::chunk_size - gzip_->pending.size());
      gzip_->pending.append(p, take);
      p += take;
      size -= take;
      if (gzip_->pending.size() == Gzip::chunk_size) {
        buffer_ += gzip_->submit(false, false);
        if (!gzip_->ok) return fail("write", ENOMEM);
        if (buffer_.size() >= buffer_limit && !flush()) return false;
      }
    }
    return true;
  }
  if (buffer_.size() + size > buffer_limit && !flush()) return false;
  if (size >= buffer_limit) return put(static_cast<const char*>(data), size);
  buffer_.append(static_cast<const char*>(data), size);
  return true;
}

bool OutputFile::rewrite(uint64_t offset, const void* data, size_t size) {
  if (failed_ || fd_ < 0 || streaming_ || gzip_) return false;
  if (!flush()) return false;
  if (!write_at(fd_, offset, static_cast<const char*>(data), size)) return fail("write", errno);
  return true;
}

bool OutputFile::commit() {
  if (fd_ < 0) {
    discard();
    return false;
  }
  if (gzip_ && !failed_) {
    buffer_ += gzip_->submit(true, true);
    buffer_ += gzip_->trailer();
    if (!gzip_->ok) fail("write", ENOMEM);
  }
  flush();
  const int fd = fd_;
  fd_ = -1;
  // close() is where some file systems report a failed write-back.
  if (close_descriptor(fd) != 0 && !failed_) fail("write", errno);
  if (!failed_ && !temporary_.empty() && !replace_file(temporary_, target_)) fail("rename onto", errno);
  if (failed_) {
    discard();
    return false;
  }
  temporary_.clear();
  return true;
}

void OutputFile::discard() {
  if (fd_ >= 0) {
    close_descriptor(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    remove_file(temporary_);
    temporary_.clear();
  }
  buffer_.clear();
  gzip_.reset();
}

bool write_file_atomically(const std::string& path, const void* data, size_t size, std::string* error) {
  OutputFile file(path);
  const bool ok = file.open() && file.write(data, size) && file.commit();
  if (!ok && error != nullptr) *error = file.error();
  return ok;
}

const std::string& last_output_error() { return last_error; }

bool make_folder(const std::string& path, std::string* error, bool* created) {
  std::error_code code;
  const bool made = fs::create_directory(path, code);
  if (created) *created = made && !code;
  if (code && code != std::errc::file_exists) {
    if (error) *error = "cannot create " + path + ": " + code.message();
    return false;
  }
  if (!fs::is_directory(path, code)) {
    if (error) *error = "cannot write into " + path + ": not a directory";
    return false;
  }
  return true;
}

std::string make_temporary_folder(const std::string& parent, const std::string& name, std::string* error) {
  std::string pattern = (fs::path(parent) / ("." + name + ".qelv4-XXXXXX")).string();
  if (!make_folder_exclusive(pattern)) {
    if (error) *error = "cannot write into " + parent + ": " + std::strerror(errno);
    return {};
  }
  return pattern;
}

std::string output_target(const std::string& path) {
  if (path == "-" || path.empty()) return path;
  const fs::path target = follow_links(path);
  std::error_code code;
  // The folder resolved (it must exist for the output to be written), the
  // name as it is: "a//x", "./x" and "dir/../x" all come to one name.
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  fs::path resolved = fs::weakly_canonical(fs::absolute(folder, code), code);
  if (code) resolved = fs::absolute(folder, code).lexically_normal();
  const fs::path name = target.filename();
  if (name.empty() || name == "." || name == "..") return fs::weakly_canonical(fs::absolute(target, code), code).string();
  return (resolved / name).string();
}

bool same_output(const std::string& a, const std::string& b) {
  if (a == "-" || b == "-") return a == b;
  std::error_code code;
  if (fs::exists(a, code) && fs::exists(b, code)) return fs::equivalent(a, b, code) && !code;
  return output_target(a) == output_target(b);
}

bool standard_error_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}
