#include "files/output_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t buffer_limit = size_t{1} << 18;

std::string last_error;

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

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) {
      errno = EIO;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)), target_(path_) {}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::fail(const char* what, int error_number) {
  failed_ = true;
  if (error_.empty()) {
    const std::string name = path_ == "-" ? "standard output" : path_;
    error_ = std::string("cannot ") + what + " " + name + ": " + std::strerror(error_number);
    last_error = error_;
  }
  return false;
}

bool OutputFile::open() {
  ignore_file_size_signal();
  if (path_.empty()) return fail("write", ENOENT);
  if (path_ == "-") {
    // The usual name of standard output: a stream like a pipe.
    fd_ = ::dup(STDOUT_FILENO);
    if (fd_ < 0) return fail("write", errno);
    streaming_ = true;
    return true;
  }
  struct stat st {};
  if (stat(path_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return fail("write", EISDIR);
    if (!S_ISREG(st.st_mode)) {
      // A pipe, a terminal, /dev/null, /dev/full: written in place.
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd_ < 0) return fail("open", errno);
      streaming_ = true;
      return true;
    }
    // Renaming onto a symbolic link would replace the link: the file it
    // points to is the one to replace.
    struct stat link {};
    if (lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      char resolved[PATH_MAX];
      if (realpath(path_.c_str(), resolved) != nullptr) target_ = resolved;
    }
  }
  std::string pattern = folder_of(target_) + "/." + name_of(target_) + ".XXXXXX";
  fd_ = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) return fail("create", errno);
  temporary_ = pattern;
  // mkstemp makes the file private; the result gets the mode a plain
  // creation would have given it.
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd_, 0666 & ~mask) != 0) return fail("create", errno);
  return true;
}

bool OutputFile::flush() {
  if (failed_) return false;
  if (buffer_.empty()) return true;
  if (!write_all(fd_, buffer_.data(), buffer_.size())) return fail("write", errno);
  buffer_.clear();
  return true;
}

bool OutputFile::write(const void* data, size_t size) {
  if (failed_ || fd_ < 0) return false;
  if (buffer_.size() + size > buffer_limit && !flush()) return false;
  if (size >= buffer_limit) {
    if (!write_all(fd_, static_cast<const char*>(data), size)) return fail("write", errno);
    return true;
  }
  buffer_.append(static_cast<const char*>(data), size);
  return true;
}

bool OutputFile::rewrite(uint64_t offset, const void* data, size_t size) {
  if (failed_ || fd_ < 0 || streaming_) return false;
  if (!flush()) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t w = pwrite(fd_, p, size, static_cast<off_t>(offset));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return fail("write", w < 0 ? errno : EIO);
    p += w;
    offset += static_cast<uint64_t>(w);
    size -= static_cast<size_t>(w);
  }
  return true;
}

bool OutputFile::commit() {
  if (fd_ < 0) {
    discard();
    return false;
  }
  flush();
  const int fd = fd_;
  fd_ = -1;
  // close() is where some file systems report a failed write-back.
  if (::close(fd) != 0 && !failed_) fail("write", errno);
  if (!failed_ && !temporary_.empty() && std::rename(temporary_.c_str(), target_.c_str()) != 0)
    fail("rename onto", errno);
  if (failed_) {
    discard();
    return false;
  }
  temporary_.clear();
  return true;
}

void OutputFile::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
  buffer_.clear();
}

bool write_file_atomically(const std::string& path, const void* data, size_t size, std::string* error) {
  OutputFile file(path);
  const bool ok = file.open() && file.write(data, size) && file.commit();
  if (!ok && error != nullptr) *error = file.error();
  return ok;
}

const std::string& last_output_error() { return last_error; }

bool make_folder(const std::string& path, std::string* error) {
  std::error_code code;
  std::filesystem::create_directory(path, code);
  if (code && code != std::errc::file_exists) {
    if (error) *error = "cannot create " + path + ": " + code.message();
    return false;
  }
  if (!std::filesystem::is_directory(path, code)) {
    if (error) *error = "cannot write into " + path + ": not a directory";
    return false;
  }
  return true;
}
