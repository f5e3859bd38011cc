// The allocation counter: the C allocator wrapped at link time
// (--wrap=malloc,calloc,realloc) and operator new replaced.  The replacement
// operators are kept in this file on their own, so that no caller sees
// their bodies: inlined into a caller, the pairing of a counted
// __real_malloc with free would look mismatched to the compiler.
#include "tests/support/alloc_counter.h"

#include <cstdlib>
#include <new>

namespace {
long allocations;
bool counting;
}  // namespace

long alloc_count() { return allocations; }

CountAllocations::CountAllocations() {
  allocations = 0;
  counting = true;
}
CountAllocations::~CountAllocations() { counting = false; }

extern "C" {
void *__real_malloc(size_t);
void *__real_calloc(size_t, size_t);
void *__real_realloc(void *, size_t);
void *__wrap_malloc(size_t n) {
  if (counting) ++allocations;
  return __real_malloc(n);
}
void *__wrap_calloc(size_t n, size_t s) {
  if (counting) ++allocations;
  return __real_calloc(n, s);
}
void *__wrap_realloc(void *p, size_t n) {
  if (counting) ++allocations;
  return __real_realloc(p, n);
}
}

void *operator new(size_t n) {
  if (counting) ++allocations;
  void *p = __real_malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
