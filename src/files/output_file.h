// Every file the program and its tools write goes through here, so that a
// failed write never leaves a file that looks complete. A path that names a
// regular file (or nothing yet) is written under a temporary name in the same
// folder and renamed over it once everything is written; on any failure the
// temporary file is removed and the old file, if any, stays as it was. A pipe
// or a character device cannot be renamed onto: it is written to directly
// and a failure is still reported. "-" is standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class OutputFile {
 public:
  explicit OutputFile(std::string path);
  ~OutputFile();  // discards the output unless commit() succeeded
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file (or opens the stream). False with error() set.
  bool open();
  // Appends bytes (buffered). False once anything has failed.
  bool write(const void* data, size_t size);
  // Overwrites bytes already written, e.g. a header whose sizes are known
  // only at the end. Regular files only: false on a stream.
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

 private:
  bool fail(const char* what, int error_number);
  bool flush();

  std::string path_;
  std::string target_;     // what is renamed onto (a symbolic link's target)
  std::string temporary_;  // empty when streaming or not open
  std::string error_;
  std::string buffer_;
  int fd_ = -1;
  bool streaming_ = false;
  bool failed_ = false;
};

// The whole of `size` bytes as the file at `path`. False with the message in
// `error` (when given).
bool write_file_atomically(const std::string& path, const void* data, size_t size,
                           std::string* error = nullptr);

// Makes the folder `path` (its parent must exist), or takes it as it is when
// it is one already. False with the message in `error`: "cannot create
// PATH: REASON", or "cannot write into PATH: not a directory" when something
// else is there.
bool make_folder(const std::string& path, std::string* error);

// The message of the last failed write of write_file_atomically and the
// writers built on it (write_png_rgb, write_wav16), for tools that only get
// false back.
const std::string& last_output_error();
