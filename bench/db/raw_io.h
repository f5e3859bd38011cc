// Bare socket transfers for the benchmarks' reference ping-pongs: all n
// bytes with plain send or recv calls.
#pragma once

#include <sys/socket.h>

#include <cstddef>

inline bool raw_all(int fd, char *p, size_t n, bool out) {
  while (n) {
    ssize_t r = out ? ::send(fd, p, n, MSG_NOSIGNAL) : ::recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}
