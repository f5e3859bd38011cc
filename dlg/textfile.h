// Reading text files through the file boundary: whole lines of any length,
// or pieces of bytes, with the position of what comes next.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

#include "platform/fs.h"

class TextFile {
 public:
  // Opens a regular file for reading; false (errno set) when it cannot.
  bool open(const char *path);
  // The next line without its line feed; false at the end of the file or on
  // a read error (error() tells which).
  bool line(std::string *text);
  // Up to n bytes: the count, 0 at the end, -1 on a read error.
  ssize_t read(char *buf, size_t n);
  // Where the next read starts, and moving there.
  int64_t tell() const { return file_off_ - int64_t(len_ - pos_); }
  void seek(int64_t offset);
  bool error() const { return error_; }

 private:
  bool fill();

  fs::Fd fd_;
  int64_t file_off_ = 0;  // file offset after the buffered bytes
  char buf_[8192];
  size_t len_ = 0, pos_ = 0;
  bool error_ = false;
};
