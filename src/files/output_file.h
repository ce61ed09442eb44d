// Every file the program and its tools write goes through here, so that a
// failed write never leaves a file that looks complete. A path that names a
// regular file (or nothing yet) is written under a temporary name in the same
// folder, ".NAME.qelv4-XXXXXX", and renamed over it once everything is
// written; on any failure the temporary file is removed and the old file, if
// any, stays as it was. The new file keeps the mode (and, where allowed, the
// owner) of the file it replaces. A symbolic link is followed: the file it
// points to is the one replaced, and the link stays. A pipe or a character
// device cannot be renamed onto: it is written to directly and a failure is
// still reported. "-" is standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class OutputFile {
 public:
  // Binary data is never written onto a terminal (standard output or a
  // terminal's device named as the path): open() refuses it.
  enum class Content { binary, text };
  explicit OutputFile(std::string path, Content content = Content::binary);
  ~OutputFile();  // discards the output unless commit() succeeded
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Before open(): what is written is gzip-compressed at zlib `level`.
  void compress_gzip(int level);

  // Creates the temporary file (or opens the stream). False with error() set.
  bool open();
  // Appends bytes (buffered). False once anything has failed.
  bool write(const void* data, size_t size);
  // Overwrites bytes already written, e.g. a header whose sizes are known
  // only at the end. Uncompressed regular files only: false on a stream.
  bool rewrite(uint64_t offset, const void* data, size_t size);
  // True when the output is a pipe or device written in place.
  bool streaming() const { return streaming_; }
  // Writes what is buffered, closes, and renames the temporary file over the
  // path. False with error() set; the temporary file is gone either way.
  bool commit();
  // Removes the temporary file; the path is left as it was.
  void discard();

  const std::string& path() const { return path_; }
  // "cannot write PATH: REASON" after a failure, else empty.
  const std::string& error() const { return error_; }
  // Bytes handed to the file so far (after compression).
  uint64_t bytes_written() const { return written_; }

 private:
  bool fail(const char* what, int error_number);
  bool fail(const char* what, const std::string& reason);
  bool flush();
  bool put(const char* data, size_t size);
  bool start_gzip();

  struct Gzip;
  std::string path_;
  std::string target_;     // what is renamed onto (a symbolic link's target)
  std::string temporary_;  // empty when streaming or not open
  std::string error_;
  std::string buffer_;
  std::unique_ptr<Gzip> gzip_;
  int gzip_level_ = -1;
  uint64_t written_ = 0;
  int fd_ = -1;
  Content content_;
  bool streaming_ = false;
  bool failed_ = false;
};

// The whole of `size` bytes as the file at `path`. False with the message in
// `error` (when given).
bool write_file_atomically(const std::string& path, const void* data, size_t size,
                           std::string* error = nullptr);

// Makes the folder `path` (its parent must exist), or takes it as it is when
// it is one already; `created` (when given) says which. False with the
// message in `error`: "cannot create PATH: REASON", or "cannot write into
// PATH: not a directory" when something else is there.
bool make_folder(const std::string& path, std::string* error, bool* created = nullptr);

// A new empty folder ".NAME.qelv4-XXXXXX" inside `parent`, for a set of
// files that appears under its real names only when all are complete. Its
// path, or empty with the message in `error`.
std::string make_temporary_folder(const std::string& parent, const std::string& name, std::string* error);

// The file a path writes to: symbolic links followed (also one that points
// nowhere yet), the folder made absolute. "-" stays "-".
std::string output_target(const std::string& path);

// True when two paths would write one file: the same file where both exist
// (a hard link, a symbolic link, "./x" for "x"), else the same target.
bool same_output(const std::string& a, const std::string& b);

// True when standard error is a terminal a person reads (progress lines).
bool standard_error_is_terminal();

// The message of the last failed write of write_file_atomically and the
// writers built on it (write_png_rgb, write_wav16), for tools that only get
// false back.
const std::string& last_output_error();
