// The execution loop, the evaluator and the statements it runs allocate
// nothing per line in the steady state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "kernel/src/zd.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/zdasm.h"

namespace {
long allocations;
bool counting;
}  // namespace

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

namespace {

TEST(ExecAlloc, NoAllocationPerLine) {
  // The counter sees the kernel's own calls.
  kernel_reset();
  ProgAsm warm;
  counting = true;
  warm.num("1");  // grows the symbol table: one realloc
  counting = false;
  ASSERT_GE(allocations, 1);
  kernel_reset();
  ProgAsm p;
  uint16_t i = p.declare(p.var("I", SYM_INTEGER)), r = p.declare(p.var("R")),
           s = p.declare(p.var("S", SYM_STRING)), one = p.num("1"), lim = p.num("20000"),
           half = p.num("0.5"), l20 = p.lref(20);
  p.line(20, TK_IMPLIED_LET, SK_PLUS, i, one, SK_NASSIGN, i, tmp(0), SK_EOL);
  p.line(30, TK_IMPLIED_LET, SK_PLUS, r, half, SK_NASSIGN, r, tmp(0), SK_EOL);
  p.line(40, TK_IMPLIED_LET, SK_STRLIT, lit("ABC"), SK_SASSIGN, s, tmp(0), SK_EOL);
  p.line(45, TK_REM, lit("comment"), 5);
  p.line(50, TK_IF, SK_NLT, i, lim, SK_THEN, l20, SK_EOL);
  p.line(60, TK_STOP);
  p.resolve();
  run_program();  // warm-up
  ASSERT_EQ(zd.ERRN, 0) << zd.ERRM;
  allocations = 0;
  counting = true;
  run_program();
  counting = false;
  EXPECT_EQ(zd.ERRN, 0) << zd.ERRM;
  // The run itself: only the command level's jumps (program start and end)
  // allocate their exception objects.
  EXPECT_LE(allocations, 4);
}

}  // namespace
