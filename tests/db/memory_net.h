// A socket layer under the client that serves the server's bytes from
// memory: connect gives a descriptor (one end of a pipe, so that closing
// it is real), receive takes from the bytes given, send takes everything.
// For the fuzz targets of the client's decoders.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/net.h"

class MemoryNet : public net::Ops {
 public:
  explicit MemoryNet(std::string bytes) : bytes_(std::move(bytes)) {}
  int connect(const char *, uint16_t, int) override {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    ::close(fds[1]);
    return fds[0];
  }
  ssize_t send(int, const void *, size_t n, int) override { return ssize_t(n); }
  ssize_t receive(int, void *buf, size_t n, int) override {
    size_t k = bytes_.size() - pos_ < n ? bytes_.size() - pos_ : n;
    std::memcpy(buf, bytes_.data() + pos_, k);
    pos_ += k;
    return ssize_t(k);  // 0 at the end: the server closed
  }

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

// One message: the 4-byte big-endian length and the body.
inline std::string frame(const std::string &body) {
  uint32_t n = uint32_t(body.size());
  std::string out{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  return out + body;
}

// The (big-endian) start-up answer of a little-endian ISO 8859/1 server
// without logon.
inline std::string startup_answer() {
  std::string a("\0\0\0\0" "\0\x01" "\x04\xD2", 8);
  a += std::string("\x00\x06" "LINUX\0", 8);
  a += std::string("\x00\x0A" "ISO8859/1\0", 12);
  a += std::string("\0\0\0\0" "\0\0\x80\0" "\0\0\0\0", 12);
  a += std::string("\x00\x04" "abc\0", 6);
  return a;
}
