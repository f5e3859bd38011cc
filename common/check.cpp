/*
 * Flushes pending output, reports the failed check and aborts, since abort itself need not flush.
 */
#include "common/check.h"

#include <cstdio>
#include <cstdlib>

void zd_check_fail(const char *what, const char *file, int line) {
  std::fflush(stdout);
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", what, file, line);
  std::fflush(stderr);
  std::abort();
}
