#include "dlg/textfile.h"

#include <cerrno>
#include <cstring>

bool TextFile::open(const char *path) {
  // Only regular files, opened without waiting: a device or a pipe could
  // hold a line that never ends, or keep the reader waiting in the open.
  fd_ = fs::open(path, fs::READ | fs::REGULAR);
  file_off_ = 0;
  len_ = pos_ = 0;
  error_ = false;
  return bool(fd_);
}

bool TextFile::fill() {
  if (!fd_ || error_) return false;
  ssize_t n = fs::read_at(fd_.get(), buf_, sizeof buf_, file_off_);
  if (n < 0) {
    error_ = true;
    return false;
  }
  if (n == 0) return false;
  file_off_ += n;
  len_ = size_t(n);
  pos_ = 0;
  return true;
}

bool TextFile::line(std::string *text) {
  text->clear();
  bool any = false;
  for (;;) {
    if (pos_ >= len_ && !fill()) return any && !error_;
    any = true;
    const char *start = buf_ + pos_;
    const void *lf = std::memchr(start, '\n', len_ - pos_);
    if (lf) {
      size_t n = size_t(static_cast<const char *>(lf) - start);
      text->append(start, n);
      pos_ += n + 1;
      return true;
    }
    text->append(start, len_ - pos_);
    pos_ = len_;
  }
}

ssize_t TextFile::read(char *buf, size_t n) {
  if (pos_ >= len_ && !fill()) return error_ ? -1 : 0;
  size_t take = std::min(n, len_ - pos_);
  std::memcpy(buf, buf_ + pos_, take);
  pos_ += take;
  return ssize_t(take);
}

void TextFile::seek(int64_t offset) {
  file_off_ = offset;
  len_ = pos_ = 0;
}
