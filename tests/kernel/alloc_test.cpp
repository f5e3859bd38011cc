// The execution loop, the evaluator and the statements it runs allocate
// nothing per line in the steady state.
#include <gtest/gtest.h>

#include "kernel/src/zd.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/zdasm.h"

namespace {

TEST(ExecAlloc, NoAllocationPerLine) {
  // The counter sees the kernel's own calls.
  kernel_reset();
  ProgAsm warm;
  {
    CountAllocations counter;
    warm.num("1");  // grows the symbol table: one realloc
    ASSERT_GE(counter.count(), 1);
  }
  kernel_reset();
  ProgAsm p;
  uint16_t i = p.declare(p.var("I", SYM_INTEGER)), r = p.declare(p.var("R")),
           s = p.declare(p.var("S", SYM_STRING)), one = p.num("1"), lim = p.num("20000"),
           half = p.num("0.5"), l20 = p.lref(20);
  p.line(20, TK_IMPLIED_LET, SK_PLUS, i, one, SK_NASSIGN, i, tmp(0), SK_EOL);
  p.line(30, TK_IMPLIED_LET, SK_PLUS, r, half, SK_NASSIGN, r, tmp(0), SK_EOL);
  p.line(40, TK_IMPLIED_LET, SK_STRLIT, lit("ABC"), SK_SASSIGN, s, tmp(0), SK_EOL);
  p.line(45, TK_REM, lit("comment"), 5);
  p.line(50, TK_IF, SK_NLT, i, lim, SK_THEN, l20);
  p.line(60, TK_STOP);
  p.resolve();
  run_program();  // warm-up
  ASSERT_EQ(zd.ERRN, 0) << zd.ERRM;
  long allocations;
  {
    CountAllocations counter;
    run_program();
    allocations = counter.count();
  }
  EXPECT_EQ(zd.ERRN, 0) << zd.ERRM;
  // The run itself: only the command level's jumps (program start and end)
  // allocate their exception objects.
  EXPECT_LE(allocations, 4);
}

}  // namespace
