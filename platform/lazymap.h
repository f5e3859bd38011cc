// Zeroed anonymous pages mapped without reserving memory: an area sized
// for the most a program can need costs only the pages it touches.
#pragma once

#include <sys/mman.h>

#include <cstddef>

inline void *lazy_map(size_t bytes) {
  void *p = mmap(nullptr, bytes ? bytes : 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

inline void lazy_unmap(void *p, size_t bytes) {
  if (p) munmap(p, bytes ? bytes : 1);
}
