// Owners of operating-system resources: a descriptor closed when its owner
// goes, and a stdio stream closed the same way.  Every descriptor the
// program opens is held by one of these from the moment it exists, so an
// error return, an exception or a recovery jump past the owner cannot leak
// it.
//
// The destructor closes without reporting (a destructor has nowhere to put
// an error); where a failed close matters (a file just written), close it
// explicitly with fs::close or net::close, which report the error.
#pragma once

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace plat {

class Fd {
 public:
  Fd() noexcept = default;
  explicit Fd(int fd) noexcept : fd_(fd) {}
  Fd(Fd &&other) noexcept : fd_(other.release()) {}
  Fd &operator=(Fd &&other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  ~Fd() { reset(); }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }

  // Gives the descriptor up without closing it.
  int release() noexcept {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

  // Closes the descriptor held (if any) and takes `fd`.
  void reset(int fd = -1) noexcept {
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct FileCloser {
  void operator()(std::FILE *f) const noexcept {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace plat
